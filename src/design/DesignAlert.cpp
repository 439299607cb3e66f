/*
 * Builds an alert from an icon, two texts and a row of buttons, and turns a click into a dialog
 * result. buttons_ and roles_ grow together in addButton(), so one index describes the same button
 * in both. Return, Enter and Escape click the chosen button instead of closing the dialog
 * directly, so keyboard and mouse both arrive in press(). The height is worked out in showEvent(),
 * from the texts set by then.
 */
#include "DesignAlert.h"
#include "DesignTokens.h"

#include "DesignAppearance.h"
#include "DesignButton.h"
#include "DesignSurface.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace rovelin {

namespace {

// The label is created without a parent; it gets one when its layout is attached to the dialog.
// Plain text format makes markup in a title or body appear literally.
QLabel* alertLabel(int size, QFont::Weight weight, const DesignColor& colour) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(designFont(size, weight));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    bindTokenColor(label, QPalette::WindowText, colour);
    return label;
}

} // namespace

DesignAlert::DesignAlert(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Rovelin"));
    setSizeGripEnabled(false);

    QGridLayout* grid = layPaperBackground(this);

    icon_ = new QLabel;
    icon_->setFixedSize(56, 56);
    icon_->setScaledContents(true);
    // Hidden until setIconPixmap() gets a non-null pixmap. A hidden widget takes no room in the
    // layout, so the texts then start at the left margin.
    icon_->hide();
    title_ = alertLabel(17, QFont::DemiBold, DesignTokens::text());
    body_ = alertLabel(13, QFont::Normal, DesignTokens::textMuted());

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(8);
    texts->addWidget(title_);
    texts->addWidget(body_);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(16);
    top->addWidget(icon_, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    buttonRow_ = new QHBoxLayout;
    buttonRow_->setContentsMargins(0, 0, 0, 0);
    buttonRow_->setSpacing(10);
    // This stretch must stay at index 0: it pushes the buttons to the right, and addButton()
    // inserts at index 1, just after it.
    buttonRow_->addStretch(1);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(22);
    column->addLayout(top);
    column->addLayout(buttonRow_);
    grid->addLayout(column, 0, 0);

    setFixedWidth(designScaled(alertWidth));
}

QString DesignAlert::text() const { return title_->text(); }

void DesignAlert::setText(const QString& title) {
    title_->setText(title);
    setAccessibleName(title);
}

QString DesignAlert::informativeText() const { return body_->text(); }

void DesignAlert::setInformativeText(const QString& body) {
    body_->setText(body);
    // An empty body is hidden so that it leaves no gap under the title.
    body_->setVisible(!body.isEmpty());
    setAccessibleDescription(body);
}

void DesignAlert::setIconPixmap(const QPixmap& icon) {
    icon_->setPixmap(icon);
    icon_->setVisible(!icon.isNull());
}

DesignButton* DesignAlert::addButton(const QString& title, ButtonRole role) {
    auto* button = new DesignButton(title);
    button->setMinimumWidth(designScaled(96));
    // Each new button goes left of the ones before it: the first stays rightmost.
    buttonRow_->insertWidget(1, button);
    buttons_.append(button);
    roles_.append(role);
    // Applies to the first button, and also to the next one added after setDefaultButton() has
    // cleared the default.
    if (default_ == nullptr) default_ = button;
    connect(button, &DesignButton::clicked, this, [this, button] { press(button); });
    // Tab goes from the default button leftwards, as the buttons read.
    for (qsizetype i = buttons_.size() - 1; i > 0; --i) setTabOrder(buttons_[i], buttons_[i - 1]);
    updateLooks();
    return button;
}

QList<QAbstractButton*> DesignAlert::buttons() const { return buttons_; }

DesignAlert::ButtonRole DesignAlert::buttonRole(const QAbstractButton* button) const {
    // The const_cast only serves the pointer comparison in indexOf(); the button is not modified.
    // A button that is not in this alert reports RejectRole.
    const qsizetype index = buttons_.indexOf(const_cast<QAbstractButton*>(button));
    return index < 0 ? RejectRole : roles_[index];
}

QAbstractButton* DesignAlert::defaultButton() const { return default_; }

void DesignAlert::setDefaultButton(QAbstractButton* button) {
    // A null or foreign button clears the default, and then no button is drawn as primary.
    default_ = buttons_.contains(button) ? button : nullptr;
    updateLooks();
}

QAbstractButton* DesignAlert::escapeButton() const {
    if (escape_ != nullptr) return escape_;
    // Looked up on each call, so the fallback moves as buttons are added: after "Open Settings"
    // and "Not Now" it is "Not Now".
    return buttons_.isEmpty() ? nullptr : buttons_.last();
}

void DesignAlert::setEscapeButton(QAbstractButton* button) { escape_ = buttons_.contains(button) ? button : nullptr; }

int DesignAlert::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void DesignAlert::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric keypad arrives with KeypadModifier, so that must be let through too.
    // Combinations such as Ctrl+Return go to QDialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (default_ != nullptr) {
                default_->click();
                return;
            }
            break;
        case Qt::Key_Escape:
            if (QAbstractButton* escape = escapeButton()) {
                // Clicking, rather than leaving Escape to QDialog, records the button in clicked_
                // and honours its role, which may even be AcceptRole.
                escape->click();
                return;
            }
            break;
        default:
            break;
        }
    }
    QDialog::keyPressEvent(event);
}

void DesignAlert::showEvent(QShowEvent* event) {
    // As tall as the wrapped texts need at the fixed width.
    setFixedHeight(heightForWidth(designScaled(alertWidth)));
    // Set at every show event, so an alert that is shown again starts from its default button.
    if (default_ != nullptr) default_->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
}

void DesignAlert::press(QAbstractButton* button) {
    // Must be set before accept() or reject(): both emit signals, and a connected slot may ask for
    // clickedButton().
    clicked_ = button;
    if (buttonRole(button) == AcceptRole) accept();
    else reject();
}

// Has to run after each change to default_ or buttons_, so that only the default button is drawn
// as primary.
void DesignAlert::updateLooks() {
    for (QAbstractButton* button : buttons_) {
        if (auto* design = qobject_cast<DesignButton*>(button)) design->setPrimary(button == default_);
    }
}

} // namespace rovelin
