#pragma once

#include "foundation/StoredList.h"
#include "models/Mode.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <optional>

/// The polishing modes: five built-in ones, then the user's custom modes, and the selection.
/// Custom modes live in "customModes", the selection in "selectedModeId". Main thread.
/// The status-bar menu and the modes page follow modesChanged and selectedModeIdChanged.
class ModeManager : public QObject
{
    Q_OBJECT
public:
    /// The process-wide instance, created (and loaded) on first use.
    static ModeManager &shared();

    /// Loads the modes and the selection from the settings. Tests make their own.
    explicit ModeManager(QObject *parent = nullptr);

    /// The built-in modes, rebuilt from this table at every launch and never stored.
    static const QList<Mode> &builtinModes();

    QList<Mode> modes() const { return m_modes; }
    QUuid selectedModeId() const { return m_selectedModeId; }
    /// The selected mode, or the Auto mode when no mode has the selected id.
    Mode selectedMode() const;
    QString currentLanguage() const { return selectedMode().language; }

    /// Selects and stores the id, whether or not a mode has it.
    void selectMode(const QUuid &id);
    void addMode(const Mode &mode);
    /// Replaces the first mode with that id; does nothing when none has it.
    void updateMode(const Mode &mode);
    /// Removes a custom mode; built-in and unknown ids are ignored.
    void deleteMode(const QUuid &id);

    /// The mode prompt for polishing; `detectedLanguage` matters only for the Auto mode.
    QString resolvePrompt(const std::optional<QString> &detectedLanguage) const;
    /// The system prompt of an edit-by-voice request.
    QString resolveEditPrompt(const std::optional<QString> &detectedLanguage) const;

Q_SIGNALS:
    void modesChanged();
    void selectedModeIdChanged();

private:
    void loadModes();
    void saveCustomModes();
    void setSelectedModeId(const QUuid &id);

    static QUuid autoModeId();
    static QUuid zhModeId();
    static QUuid enUSModeId();
    static QUuid enGBModeId();
    static QUuid zhEnMixModeId();
    static QString builtinEditPrompt(const QString &language);

    QList<Mode> m_modes;
    QUuid m_selectedModeId;
    StoredList m_store;
};
