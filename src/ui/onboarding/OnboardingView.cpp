#include "ui/onboarding/OnboardingView.h"

#include "ui/common/PageStyle.h"
#include "ui/onboarding/steps/APIKeyStepView.h"
#include "ui/onboarding/steps/AccessibilityStepView.h"
#include "ui/onboarding/steps/MicrophoneStepView.h"
#include "ui/onboarding/steps/ProviderStepView.h"
#include "ui/onboarding/steps/StepParts.h"
#include "ui/onboarding/steps/TestRecordingStepView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

OnboardingView::OnboardingView(QList<OnboardingStep> steps, AppStateManager &appStateManager, QWidget *parent)
    : QFrame(parent), m_steps(std::move(steps)), m_appStateManager(appStateManager)
{
    Q_ASSERT(!m_steps.isEmpty());
    setObjectName(u"onboardingCard"_s);
    setFixedSize(cardWidth, cardHeight);
    setStyleSheet(u"#onboardingCard { background: palette(window); border-radius: 12px; }"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stepHost = new QVBoxLayout;
    m_stepHost->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_stepHost, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(20, 12, 20, 12);
    m_caption = new QLabel(this);
    m_caption->setObjectName(u"stepCaption"_s);
    PageStyle::makeCaption(m_caption);
    m_caption->setWordWrap(false);
    m_back = StepParts::button(u"back"_s, u"Back"_s, this);
    m_skip = StepParts::button(u"skip"_s, u"Skip"_s, this);
    m_next = StepParts::prominentButton(u"next"_s, u"Next"_s, this);
    m_done = StepParts::prominentButton(u"done"_s, u"Done"_s, this);
    bar->addWidget(m_caption);
    bar->addStretch();
    for (QPushButton *button : {m_back, m_skip, m_next, m_done})
        bar->addWidget(button);
    layout->addLayout(bar);

    connect(m_back, &QPushButton::clicked, this, &OnboardingView::goBack);
    connect(m_next, &QPushButton::clicked, this, &OnboardingView::goNext);
    connect(m_skip, &QPushButton::clicked, this, &OnboardingView::completed);
    connect(m_done, &QPushButton::clicked, this, &OnboardingView::completed);

    showStep(0);
}

void OnboardingView::showStep(int index)
{
    m_currentIndex = std::clamp(index, 0, int(m_steps.size()) - 1);
    if (m_stepView) {
        // Hidden now (its poll stops), deleted later: its own button or callback may be what
        // brought us here.
        m_stepView->disconnect(this);
        m_stepHost->removeWidget(m_stepView);
        m_stepView->hide();
        m_stepView->deleteLater();
    }
    m_stepView = buildStep(currentStep());
    m_stepView->setObjectName(u"step"_s);
    connect(m_stepView, &StepView::completed, this, &OnboardingView::stepDone);
    m_stepHost->addWidget(m_stepView);
    updateBar();
    if (isVisible()) {
        m_stepView->show();
        focusStep();
    }
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Once the window has settled: the keyboard starts in the card, never under it.
    QTimer::singleShot(0, this, [this] {
        if (!focusWidget() || !isAncestorOf(focusWidget()) || !focusWidget()->isVisible())
            focusStep();
    });
}

void OnboardingView::focusStep()
{
    QWidget *target = m_stepView->initialFocus();
    if (!target) {
        for (QPushButton *button : {m_done, m_next, m_skip, m_back}) {
            if (button->isVisibleTo(this) && button->isEnabled()) {
                target = button;
                break;
            }
        }
    }
    if (target)
        target->setFocus(Qt::TabFocusReason);
}

StepView *OnboardingView::buildStep(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::provider:
        return new ProviderStepView(this);
    case OnboardingStep::apiKey:
        return new APIKeyStepView(this);
    case OnboardingStep::accessibility:
        return new AccessibilityStepView(m_appStateManager, this);
    case OnboardingStep::microphone:
        return new MicrophoneStepView(this);
    case OnboardingStep::testRecording:
        return new TestRecordingStepView(m_appStateManager, this);
    }
    Q_UNREACHABLE();
}

void OnboardingView::stepDone()
{
    // Reached by Back, a step that was done already waits there, so that Back keeps going back.
    const bool waits = m_cameBack && m_stepView->isReportingOnAppearing();
    const bool advance = !waits && !m_stepView->holdsWhenCompleted();
    m_stepCompleted = true;
    // The automatic advance: every step but the last and the test recording is passed the
    // moment it reports, also one that was done already when something is done on it again.
    if (advance && !isLastStep() && currentStep() != OnboardingStep::testRecording) {
        m_stepCompleted = false;
        m_cameBack = false;
        showStep(m_currentIndex + 1);
        return;
    }
    updateBar();
}

bool OnboardingView::passesItself(int index) const
{
    // The provider step stores the choice and reports done as it shows: nobody sees it.
    return m_steps.at(index) == OnboardingStep::provider && index != m_steps.size() - 1;
}

int OnboardingView::previousSeenStep() const
{
    for (int index = m_currentIndex - 1; index >= 0; --index) {
        if (!passesItself(index))
            return index;
    }
    return -1;
}

void OnboardingView::goBack()
{
    const int previous = previousSeenStep();
    if (previous < 0)
        return;
    m_stepCompleted = false;
    m_cameBack = true;
    showStep(previous);
}

void OnboardingView::goNext()
{
    if (isLastStep())
        return;
    m_stepCompleted = false;
    m_cameBack = false;
    showStep(m_currentIndex + 1);
}

void OnboardingView::updateBar()
{
    // The steps a person sees are counted; one that passes itself is not among them.
    int seen = 0;
    int position = 1;
    for (int index = 0; index < m_steps.size(); ++index) {
        if (passesItself(index))
            continue;
        ++seen;
        if (index <= m_currentIndex)
            position = seen;
    }
    m_caption->setText(u"Step %1 of %2"_s.arg(position).arg(seen));
    const bool testStep = currentStep() == OnboardingStep::testRecording;
    m_back->setVisible(previousSeenStep() >= 0);
    m_skip->setVisible(testStep);
    m_done->setVisible(testStep || isLastStep());
    m_done->setEnabled(testStep || m_stepCompleted);
    m_next->setVisible(!testStep && !isLastStep());
    m_next->setEnabled(m_stepCompleted);
}
