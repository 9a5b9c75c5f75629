#pragma once

#include "models/Mode.h"

#include <QUuid>
#include <QWidget>
#include <optional>

class FormSection;
class ModeManager;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

/// The modes page: the built-in and custom polishing modes in a list, and an editor for the
/// selected one. Every edit goes to the mode manager at once; the page keeps no copy of a
/// mode. Its selection is its own, not the active mode. Main thread.
class ModeManagerView : public QWidget
{
    Q_OBJECT
public:
    /// Over `modeManager` (not owned; the shared manager on the page).
    explicit ModeManagerView(ModeManager &modeManager, QWidget *parent = nullptr);

    std::optional<QUuid> selectedModeId() const { return m_selectedModeId; }
    /// The listed mode with the selected id, if any.
    std::optional<Mode> selectedMode() const;
    void setSelectedModeId(std::optional<QUuid> id);

    void addMode();
    void deleteSelectedMode();

protected:
    void showEvent(QShowEvent *event) override;

private:
    using TextField = QString Mode::*;
    /// Writes one field of the mode with `id` through the manager; dropped when it is gone.
    void write(const QUuid &id, TextField field, const QString &value);
    void rebuildList();
    void showSelection();

    ModeManager &m_modeManager;
    std::optional<QUuid> m_selectedModeId;
    bool m_appeared = false;

    QTreeWidget *m_list;
    QToolButton *m_add;
    QToolButton *m_delete;
    QStackedWidget *m_detail;
    QLabel *m_placeholder;
    QWidget *m_editor;
    QLineEdit *m_name;
    QLineEdit *m_icon;
    QComboBox *m_language;
    FormSection *m_promptSection;
    QPlainTextEdit *m_prompt;
};
