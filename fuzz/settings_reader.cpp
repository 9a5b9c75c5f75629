// The settings file reader: whatever the file holds, reading it never fails badly, and what
// the store writes back it reads again unchanged.
#include "FuzzMain.h"

#include "foundation/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QSettings::SettingsMap map;
    if (!Settings::fromJson(FuzzMain::bytes(data, size), map))
        return 0;
    const QByteArray written = Settings::toJson(map);
    QSettings::SettingsMap reread;
    if (!Settings::fromJson(written, reread))
        FuzzMain::fail("the store cannot read what it wrote");
    if (Settings::toJson(reread) != written)
        FuzzMain::fail("writing what was read back changes the file");
    return 0;
}
