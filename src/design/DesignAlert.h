#pragma once

// DesignAlert: the alert sheet of the settings window (the permission alert,
// About, confirmations), drawn with the design system: a `paper` surface, the
// application icon, a title in `text` over a smaller body in `textMuted`, and
// DesignButtons, the default one filled. It follows the appearance of the
// window it belongs to (forced or the desktop's), like every design control.
//
// Keyboard: the default button has the focus when the alert opens; Tab moves
// between the buttons, Space presses the focused one, Return/Enter the
// default one and Escape the escape one (the last button unless set). The
// dialog's accessible name is the title and its description the body.
//
//     auto* alert = new DesignAlert(window);
//     alert->setText(QStringLiteral("One permission. Smoother scrolling."));
//     alert->setInformativeText(...);
//     alert->addButton(QStringLiteral("Open Settings"), DesignAlert::AcceptRole);
//     alert->addButton(QStringLiteral("Not Now"), DesignAlert::RejectRole);
//     alert->setWindowModality(Qt::WindowModal);
//     alert->open();

#include <QDialog>
#include <QList>
#include <QPixmap>

class QAbstractButton;
class QHBoxLayout;
class QLabel;

namespace rovelin {

class DesignButton;

class DesignAlert : public QDialog {
    Q_OBJECT

public:
    enum ButtonRole { AcceptRole, RejectRole };

    // Wide enough that a three-line body stays three lines, in points.
    static constexpr int alertWidth = 480;

    explicit DesignAlert(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& title);
    QString informativeText() const;
    void setInformativeText(const QString& body);
    void setIconPixmap(const QPixmap& icon);

    // Buttons in the order added; the first one added sits on the right, as
    // the affirmative button does on Linux desktops, and is the default
    // until told otherwise.
    DesignButton* addButton(const QString& title, ButtonRole role);
    QList<QAbstractButton*> buttons() const;
    ButtonRole buttonRole(const QAbstractButton* button) const;
    QAbstractButton* defaultButton() const;
    void setDefaultButton(QAbstractButton* button);
    QAbstractButton* escapeButton() const;
    void setEscapeButton(QAbstractButton* button);
    // The button that closed the alert; none while open or when closed otherwise.
    QAbstractButton* clickedButton() const { return clicked_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void press(QAbstractButton* button);
    void updateLooks();

    QLabel* icon_;
    QLabel* title_;
    QLabel* body_;
    QHBoxLayout* buttonRow_;
    QList<QAbstractButton*> buttons_;
    QList<ButtonRole> roles_;
    QAbstractButton* default_ = nullptr;
    QAbstractButton* escape_ = nullptr;
    QAbstractButton* clicked_ = nullptr;
};

} // namespace rovelin
