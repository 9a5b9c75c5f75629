// The lists the user builds (dictionary, custom modes, style samples), loaded from whatever
// the stored data value holds and then used as a dictation uses them.
#include "FuzzMain.h"

#include "foundation/Settings.h"
#include "polish/DictionaryManager.h"
#include "polish/ModeManager.h"
#include "polish/StyleLearner.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray stored = FuzzMain::bytes(data, size);
    // Straight into the store's memory: the file is not what is fuzzed here.
    QSettings &store = Settings::store();
    for (const QString &key : {u"personalDictionary"_s, u"customModes"_s, u"styleLearnerSamples"_s})
        store.setValue(key, stored);

    const DictionaryManager dictionary;
    (void)dictionary.whisperPromptHint();
    (void)dictionary.llmCorrectionRules();

    const ModeManager modes;
    for (const Mode &mode : modes.modes())
        (void)mode.toJson();
    (void)modes.resolvePrompt(u"zh"_s);
    (void)modes.resolveEditPrompt(std::nullopt);

    const StyleLearner samples;
    (void)samples.styleExamplesPrompt();
    return 0;
}
