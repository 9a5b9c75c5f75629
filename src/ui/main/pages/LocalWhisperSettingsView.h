#pragma once

#include "speech/WhisperModelSize.h"
#include "ui/main/pages/FormSection.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class WhisperDownloadState;
class WhisperModelManager;

/// The provider page's on-device model section: picks the model size (stored in
/// "whisperModelSize" when the user changes it) and shows and drives the model store's
/// download, load and delete for that size. Everything it shows comes from the store.
/// Main thread.
class LocalWhisperSettingsView : public FormSection
{
    Q_OBJECT
public:
    /// Over `modelManager` (not owned; the shared store on the page).
    explicit LocalWhisperSettingsView(WhisperModelManager &modelManager, QWidget *parent = nullptr);

    WhisperModelSize selectedSize() const { return m_selectedSize; }

    /// The percentage shown for a download progress: its whole-number part of 0...100;
    /// a progress that is not a finite number reads "0%".
    static int percent(double progress);
    static QString percentText(double progress);

private:
    void refresh();
    void refreshSizeEntries();
    void load();
    void download();
    void deleteModel();
    void retry();

    WhisperModelManager &m_modelManager;
    WhisperModelSize m_selectedSize;
    QComboBox *m_sizePicker;
    QLabel *m_statusIcon;
    QLabel *m_statusText;
    QProgressBar *m_progress;
    QProgressBar *m_spinner;
    QPushButton *m_load;
    QPushButton *m_delete;
    QPushButton *m_download;
    QPushButton *m_retry;
    QLabel *m_activeIcon;
    QLabel *m_activeText;
};
