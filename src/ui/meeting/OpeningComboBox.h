#pragma once

#include <QComboBox>

/// A combo box that says when its list is about to open (by mouse, keyboard or assistive
/// tool), so its owner can bring the entries up to date first. Main thread.
class OpeningComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override;

Q_SIGNALS:
    void opening();
};
