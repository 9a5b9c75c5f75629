#include "polish/ModeManager.h"

#include "foundation/SettingsKeys.h"
#include "models/Conventions.h"
#include "models/StyleTexts.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

const QString chineseEditPreamble =
    u"你是一个文本编辑助手。用户会给你一段原始文本和一条编辑指令。请严格按照指令修改原始文本，只返回修改后的结果，不要添加任何解释或多余内容。\n\n"_s;
const QString englishEditPreamble =
    u"You are a text editing assistant. The user will give you original text and an editing instruction. Modify the text strictly according to the instruction. Return only the modified result with no explanation or extra content.\n\n"_s;

} // namespace

ModeManager &ModeManager::shared()
{
    static ModeManager *instance = new ModeManager;
    return *instance;
}

ModeManager::ModeManager(QObject *parent)
    : QObject(parent), m_selectedModeId(autoModeId()), m_store(SettingsKeys::customModes, u"ModeManager"_s)
{
    loadModes();
}

QUuid ModeManager::autoModeId()
{
    return QUuid(u"00000000-0000-0000-0000-000000000001"_s);
}

QUuid ModeManager::zhModeId()
{
    return QUuid(u"00000000-0000-0000-0000-000000000002"_s);
}

QUuid ModeManager::enUSModeId()
{
    return QUuid(u"00000000-0000-0000-0000-000000000003"_s);
}

QUuid ModeManager::enGBModeId()
{
    return QUuid(u"00000000-0000-0000-0000-000000000004"_s);
}

QUuid ModeManager::zhEnMixModeId()
{
    return QUuid(u"00000000-0000-0000-0000-000000000005"_s);
}

const QList<Mode> &ModeManager::builtinModes()
{
    static const QList<Mode> modes{
        Mode{autoModeId(), u"自动 (Auto)"_s, QString(), u"auto"_s, u"\U0001F310"_s, true},
        Mode{zhModeId(), u"中文润色"_s, StyleTexts::chinese(), u"zh"_s, u"\U0001F1E8\U0001F1F3"_s, true},
        Mode{zhEnMixModeId(), u"中英混合"_s, StyleTexts::chineseEnglishMix(), u"auto"_s, u"\U0001F500"_s, true},
        Mode{enUSModeId(), u"English (US)"_s, StyleTexts::americanEnglish(), u"en-US"_s, u"\U0001F1FA\U0001F1F8"_s,
             true},
        Mode{enGBModeId(), u"English (UK)"_s, StyleTexts::britishEnglish(), u"en-GB"_s, u"\U0001F1EC\U0001F1E7"_s,
             true},
    };
    return modes;
}

QString ModeManager::builtinEditPrompt(const QString &language)
{
    static const QHash<QString, QString> prompts{
        {u"auto"_s,
         u"你是一个文本编辑助手。用户会给你一段原始文本和一条编辑指令。请严格按照指令修改原始文本，保留英文术语和专有名词不翻译，只返回修改后的结果，不要添加任何解释或多余内容。"_s},
        {u"zh"_s,
         u"你是一个文本编辑助手。用户会给你一段原始文本和一条编辑指令。请严格按照指令修改原始文本，只返回修改后的结果，不要添加任何解释或多余内容。"_s},
        {u"en-US"_s,
         u"You are a text editing assistant. The user will give you original text and an editing instruction. Modify the text strictly according to the instruction. Use American English spelling and conventions. Return only the modified result with no explanation or extra content."_s},
        {u"en-GB"_s,
         u"You are a text editing assistant. The user will give you original text and an editing instruction. Modify the text strictly according to the instruction. Use British English spelling and conventions. Return only the modified result with no explanation or extra content."_s},
    };
    return prompts.value(language, prompts.value(u"en-US"_s));
}

void ModeManager::loadModes()
{
    QList<Mode> modes = builtinModes();
    const StoredList::Loaded loaded = m_store.load();
    if (loaded.array) {
        QList<Mode> custom;
        bool readable = true;
        for (const QJsonValue &element : *loaded.array) {
            const std::optional<Mode> mode = Mode::fromJson(element);
            if (!mode) {
                readable = false;
                break;
            }
            custom.append(*mode);
        }
        if (readable)
            modes.append(custom);
        else
            m_store.markUnreadable();
    }
    m_modes = modes;

    const std::optional<QString> storedSelection = Settings::get(SettingsKeys::selectedModeId);
    if (storedSelection) {
        const std::optional<QUuid> id = Conventions::readUuid(*storedSelection);
        if (id && std::any_of(m_modes.cbegin(), m_modes.cend(), [&](const Mode &mode) { return mode.id == *id; })) {
            m_selectedModeId = *id;
            return;
        }
    }
    // No usable selection: derive it from the older language setting, which stays as it is.
    const QString language = Settings::get(SettingsKeys::language);
    QUuid derived = autoModeId();
    if (language == u"zh"_s)
        derived = zhModeId();
    else if (language == u"en-US"_s)
        derived = enUSModeId();
    else if (language == u"en-GB"_s)
        derived = enGBModeId();
    m_selectedModeId = derived;
    Settings::set(SettingsKeys::selectedModeId, Conventions::uuidString(derived));
}

void ModeManager::saveCustomModes()
{
    QJsonArray array;
    for (const Mode &mode : std::as_const(m_modes))
        if (!mode.isBuiltin)
            array.append(mode.toJson());
    m_store.save(array);
}

void ModeManager::setSelectedModeId(const QUuid &id)
{
    m_selectedModeId = id;
    Settings::set(SettingsKeys::selectedModeId, Conventions::uuidString(id));
    Q_EMIT selectedModeIdChanged();
}

Mode ModeManager::selectedMode() const
{
    for (const Mode &mode : m_modes)
        if (mode.id == m_selectedModeId)
            return mode;
    return builtinModes().first();
}

void ModeManager::selectMode(const QUuid &id)
{
    setSelectedModeId(id);
}

void ModeManager::addMode(const Mode &mode)
{
    m_modes.append(mode);
    saveCustomModes();
    Q_EMIT modesChanged();
}

void ModeManager::updateMode(const Mode &mode)
{
    for (Mode &existing : m_modes) {
        if (existing.id == mode.id) {
            existing = mode;
            saveCustomModes();
            Q_EMIT modesChanged();
            return;
        }
    }
}

void ModeManager::deleteMode(const QUuid &id)
{
    const auto found = std::find_if(m_modes.cbegin(), m_modes.cend(), [&](const Mode &mode) { return mode.id == id; });
    if (found == m_modes.cend() || found->isBuiltin)
        return;
    m_modes.removeIf([&](const Mode &mode) { return mode.id == id; });
    Q_EMIT modesChanged();
    if (m_selectedModeId == id)
        setSelectedModeId(autoModeId());
    saveCustomModes();
}

QString ModeManager::resolvePrompt(const std::optional<QString> &detectedLanguage) const
{
    const Mode mode = selectedMode();
    if (mode.id != autoModeId())
        return mode.systemPrompt;
    const QString language = detectedLanguage.value_or(u"en-US"_s);
    for (const Mode &builtin : builtinModes())
        if (builtin.language == language)
            return builtin.systemPrompt;
    for (const Mode &builtin : builtinModes())
        if (builtin.id == enUSModeId())
            return builtin.systemPrompt;
    return {};
}

QString ModeManager::resolveEditPrompt(const std::optional<QString> &detectedLanguage) const
{
    const Mode mode = selectedMode();
    if (mode.id == autoModeId())
        return builtinEditPrompt(detectedLanguage.value_or(u"en-US"_s));
    if (mode.isBuiltin)
        return builtinEditPrompt(mode.language);
    QString language = mode.language;
    if (language == u"auto"_s)
        language = detectedLanguage.value_or(u"en-US"_s);
    return (language == u"zh"_s ? chineseEditPreamble : englishEditPreamble) + mode.systemPrompt;
}
