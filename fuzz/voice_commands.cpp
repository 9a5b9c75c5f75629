// The spoken-command detector on any transcription, read as UTF-8 and as raw UTF-16.
#include "FuzzMain.h"

#include "dictation/VoiceCommandDetector.h"

using namespace Qt::StringLiterals;

namespace {

void check(const QString &text)
{
    const CommandDetectionResult result = VoiceCommandDetector::detect(text);
    if (result.kind() == CommandDetectionResult::Kind::command) {
        for (const QString &language : {u"auto"_s, u"zh"_s, u"en-US"_s})
            (void)result.command().insertionText(language);
    } else if (result.kind() == CommandDetectionResult::Kind::text && result.text() != text) {
        FuzzMain::fail("ordinary text did not come back unchanged");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const QString &text : FuzzMain::texts(data, size))
        check(text);
    return 0;
}
