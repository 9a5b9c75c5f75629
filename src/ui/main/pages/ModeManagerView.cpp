#include "ui/main/pages/ModeManagerView.h"

#include "polish/ModeManager.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SectionedTree.h"
#include "ui/main/pages/FormSection.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int idRole = Qt::UserRole + 1;

struct Language
{
    QString label;
    QString value;
};

const Language languages[] = {{u"Auto-detect / 自动检测"_s, u"auto"_s},
                              {u"中文"_s, u"zh"_s},
                              {u"English (US)"_s, u"en-US"_s},
                              {u"English (UK)"_s, u"en-GB"_s}};

QString rowText(const Mode &mode)
{
    return mode.icon + u"  "_s + mode.name;
}

} // namespace

ModeManagerView::ModeManagerView(ModeManager &modeManager, QWidget *parent)
    : QWidget(parent), m_modeManager(modeManager)
{
    setObjectName(u"ModeManagerView"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    // The list pane.
    auto *listPane = new QWidget(split);
    listPane->setMinimumWidth(160);
    listPane->setMaximumWidth(200);
    auto *listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_list = new SectionedTree(listPane);
    m_list->setObjectName(u"modeList"_s);
    m_list->setAccessibleName(u"Modes"_s);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    listLayout->addWidget(m_list, 1);
    auto *divider = new QFrame(listPane);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    listLayout->addWidget(divider);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->setSpacing(12);
    m_add = PageStyle::symbolButton(u"plus"_s, u"addMode"_s, u"Add mode"_s, QColor(), listPane);
    m_delete = PageStyle::symbolButton(u"minus"_s, u"deleteSelectedMode"_s, u"Delete mode"_s, QColor(), listPane);
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    listLayout->addLayout(buttons);
    split->addWidget(listPane);

    // The editor pane.
    m_detail = new QStackedWidget(split);
    m_placeholder = new QLabel(u"Select a mode to edit"_s, m_detail);
    m_placeholder->setObjectName(u"placeholder"_s);
    m_placeholder->setAlignment(Qt::AlignCenter);
    PageStyle::setTextColor(m_placeholder, PageStyle::secondaryColor());
    m_detail->addWidget(m_placeholder);

    auto *scroll = new QScrollArea(m_detail);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    m_editor = new QWidget(scroll);
    m_editor->setObjectName(u"modeEditor"_s);
    auto *editorLayout = new QVBoxLayout(m_editor);
    editorLayout->setContentsMargins(20, 20, 20, 20);
    editorLayout->setSpacing(18);
    auto *identity = new FormSection(QString(), m_editor);
    m_name = new QLineEdit(identity);
    m_name->setObjectName(u"name"_s);
    m_name->setAccessibleName(u"Name"_s);
    m_name->setPlaceholderText(u"Name"_s);
    m_icon = new QLineEdit(identity);
    m_icon->setObjectName(u"icon"_s);
    m_icon->setAccessibleName(u"Icon"_s);
    m_icon->setPlaceholderText(u"Icon"_s);
    m_icon->setFixedWidth(50);
    identity->addRow({m_name, m_icon});
    m_language = PageStyle::picker(u"language"_s, u"Language"_s, identity);
    for (const Language &language : languages)
        m_language->addItem(language.label, language.value);
    identity->addRow(u"Language"_s, m_language);
    editorLayout->addWidget(identity);
    m_promptSection = new FormSection(u"System Prompt"_s, m_editor);
    m_prompt = new QPlainTextEdit(m_promptSection);
    m_prompt->setObjectName(u"systemPrompt"_s);
    m_prompt->setAccessibleName(u"System prompt"_s);
    m_prompt->setFont(PageStyle::monospacedFont(font().pointSizeF()));
    m_prompt->setMinimumHeight(150);
    // A built-in prompt is shown faded, at about 60 % of its colour.
    QPalette faded = m_prompt->palette();
    const QColor text = faded.color(QPalette::Active, QPalette::Text);
    const QColor base = faded.color(QPalette::Active, QPalette::Base);
    faded.setColor(QPalette::Disabled, QPalette::Text,
                   QColor::fromRgbF(text.redF() * 0.6 + base.redF() * 0.4, text.greenF() * 0.6 + base.greenF() * 0.4,
                                    text.blueF() * 0.6 + base.blueF() * 0.4));
    faded.setColor(QPalette::Disabled, QPalette::Base, base);
    m_prompt->setPalette(faded);
    m_promptSection->addRow(m_prompt);
    editorLayout->addWidget(m_promptSection, 1);
    scroll->setWidget(m_editor);
    m_detail->addWidget(scroll);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    split->setSizes({180, 440});

    rebuildList();
    showSelection();

    connect(&m_modeManager, &ModeManager::modesChanged, this, [this] {
        rebuildList();
        showSelection();
    });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
        if (selected.isEmpty())
            m_selectedModeId.reset();
        else
            m_selectedModeId = selected.first()->data(0, idRole).toUuid();
        showSelection();
    });
    connect(m_add, &QToolButton::clicked, this, &ModeManagerView::addMode);
    connect(m_delete, &QToolButton::clicked, this, &ModeManagerView::deleteSelectedMode);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_selectedModeId)
            write(*m_selectedModeId, &Mode::name, text);
    });
    connect(m_icon, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_selectedModeId)
            write(*m_selectedModeId, &Mode::icon, text);
    });
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_selectedModeId && index >= 0)
            write(*m_selectedModeId, &Mode::language, m_language->itemData(index).toString());
    });
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        if (m_selectedModeId)
            write(*m_selectedModeId, &Mode::systemPrompt, m_prompt->toPlainText());
    });
}

std::optional<Mode> ModeManagerView::selectedMode() const
{
    if (!m_selectedModeId)
        return std::nullopt;
    for (const Mode &mode : m_modeManager.modes()) {
        if (mode.id == *m_selectedModeId)
            return mode;
    }
    return std::nullopt;
}

void ModeManagerView::setSelectedModeId(std::optional<QUuid> id)
{
    m_selectedModeId = id;
    const QSignalBlocker blocker(m_list);
    m_list->clearSelection();
    for (int s = 0; s < m_list->topLevelItemCount(); ++s) {
        QTreeWidgetItem *section = m_list->topLevelItem(s);
        for (int i = 0; i < section->childCount(); ++i) {
            QTreeWidgetItem *row = section->child(i);
            if (id && row->data(0, idRole).toUuid() == *id) {
                row->setSelected(true);
                m_list->setCurrentItem(row);
            }
        }
    }
    showSelection();
}

void ModeManagerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    const QList<Mode> modes = m_modeManager.modes();
    if (!m_selectedModeId && !modes.isEmpty())
        setSelectedModeId(modes.first().id);
}

void ModeManagerView::addMode()
{
    const Mode mode = Mode::newCustomMode();
    m_modeManager.addMode(mode);
    setSelectedModeId(mode.id);
}

void ModeManagerView::deleteSelectedMode()
{
    const std::optional<Mode> mode = selectedMode();
    if (!mode || mode->isBuiltin)
        return;
    const bool keyboardHere = window()->focusWidget() == m_delete;
    m_modeManager.deleteMode(mode->id);
    const QList<Mode> modes = m_modeManager.modes();
    setSelectedModeId(modes.isEmpty() ? std::nullopt : std::optional(modes.first().id));
    // The button disables itself with a built-in mode selected; the keyboard goes to the list,
    // on the mode now selected, not on down the Tab chain.
    if (keyboardHere)
        m_list->setFocus(Qt::OtherFocusReason);
}

void ModeManagerView::write(const QUuid &id, TextField field, const QString &value)
{
    for (Mode mode : m_modeManager.modes()) {
        if (mode.id != id)
            continue;
        mode.*field = value;
        m_modeManager.updateMode(mode);
        return;
    }
}

void ModeManagerView::rebuildList()
{
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    const QList<Mode> modes = m_modeManager.modes();
    const auto addSection = [&](const QString &title, bool builtin) {
        QTreeWidgetItem *section = nullptr;
        for (const Mode &mode : modes) {
            if (mode.isBuiltin != builtin)
                continue;
            if (!section) {
                section = new QTreeWidgetItem(m_list, {title});
                section->setFlags(Qt::ItemIsEnabled);
                QFont font = section->font(0);
                font.setBold(true);
                section->setFont(0, font);
            }
            auto *row = new QTreeWidgetItem(section, {rowText(mode)});
            row->setData(0, idRole, mode.id);
            if (m_selectedModeId && mode.id == *m_selectedModeId) {
                row->setSelected(true);
                m_list->setCurrentItem(row);
            }
        }
    };
    addSection(u"Built-in"_s, true);
    addSection(u"Custom"_s, false);
    m_list->expandAll();
}

void ModeManagerView::showSelection()
{
    const std::optional<Mode> mode = selectedMode();
    m_delete->setEnabled(mode && !mode->isBuiltin);
    if (!mode) {
        m_detail->setCurrentWidget(m_placeholder);
        return;
    }
    m_detail->setCurrentIndex(1);
    // Fields are refreshed only where they differ, so the one being typed in keeps its cursor.
    const QSignalBlocker nameBlocker(m_name);
    const QSignalBlocker iconBlocker(m_icon);
    const QSignalBlocker languageBlocker(m_language);
    const QSignalBlocker promptBlocker(m_prompt);
    if (m_name->text() != mode->name)
        m_name->setText(mode->name);
    if (m_icon->text() != mode->icon)
        m_icon->setText(mode->icon);
    // A built-in mode is rebuilt from its table at every start: an edit offered here would be lost.
    m_name->setEnabled(!mode->isBuiltin);
    m_icon->setEnabled(!mode->isBuiltin);
    m_language->setCurrentIndex(m_language->findData(mode->language));
    m_language->setEnabled(!mode->isBuiltin);
    if (m_prompt->toPlainText() != mode->systemPrompt)
        m_prompt->setPlainText(mode->systemPrompt);
    m_prompt->setEnabled(!mode->isBuiltin);
    m_promptSection->setFooter(mode->isBuiltin ? u"Built-in mode prompts cannot be modified."_s : QString());
}
