#pragma once

#include "models/OnboardingStep.h"

#include <QFrame>
#include <QList>

class AppStateManager;
class QLabel;
class QPushButton;
class QVBoxLayout;
class StepView;

/// The setup wizard: a fixed card that shows the open setup steps one at a time above a bar
/// with the step count and Back, Next, Skip and Done. A step that reports completion is passed
/// at once, except the last step and the test recording, which the user ends with Done (or
/// Skip), a step that still shows something to read, and a step reached by Back that was done
/// already (it waits with Next enabled). The bar counts the steps a person sees and offers
/// Back only to one of them: the provider step, which passes itself as it shows, is neither
/// counted nor returned to. The card holds the keyboard while it shows: focus starts in the
/// current step and moves into each new one. The wizard stores nothing; finishing only tells
/// the owner to hide it. Main thread.
class OnboardingView : public QFrame
{
    Q_OBJECT
public:
    static constexpr int cardWidth = 520;
    static constexpr int cardHeight = 440;

    /// `steps` must not be empty.
    OnboardingView(QList<OnboardingStep> steps, AppStateManager &appStateManager, QWidget *parent = nullptr);

    QList<OnboardingStep> steps() const { return m_steps; }
    int currentIndex() const { return m_currentIndex; }
    OnboardingStep currentStep() const { return m_steps.at(m_currentIndex); }
    bool isLastStep() const { return m_currentIndex == m_steps.size() - 1; }
    bool stepCompleted() const { return m_stepCompleted; }
    /// The view of the current step (only that one exists).
    StepView *stepView() const { return m_stepView; }

Q_SIGNALS:
    /// The user ended the wizard with Skip or Done.
    void completed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showStep(int index);
    /// Puts the keyboard into the current step (or on the bar's main button).
    void focusStep();
    StepView *buildStep(OnboardingStep step);
    /// The step-done action: the step shown reported completion.
    void stepDone();
    /// The step at `index` reports done the moment it shows, so a person never sees it.
    bool passesItself(int index) const;
    /// The nearest step before the current one that a person sees, or -1.
    int previousSeenStep() const;
    void goBack();
    void goNext();
    void updateBar();

    const QList<OnboardingStep> m_steps;
    AppStateManager &m_appStateManager;
    int m_currentIndex = 0;
    bool m_stepCompleted = false;
    /// The current step was reached by Back.
    bool m_cameBack = false;

    QVBoxLayout *m_stepHost;
    StepView *m_stepView = nullptr;
    QLabel *m_caption;
    QPushButton *m_back;
    QPushButton *m_skip;
    QPushButton *m_next;
    QPushButton *m_done;
};
