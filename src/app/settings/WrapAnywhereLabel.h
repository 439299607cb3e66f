#pragma once

// A plain-text label that wraps at word boundaries and, for a word longer
// than the line, anywhere inside it: a 76-character identifier wraps to the
// list's width instead of widening the list. Its minimum width is a few
// characters; its height follows its width.

#include <QLabel>

namespace rovelin {

class WrapAnywhereLabel final : public QLabel {
public:
    explicit WrapAnywhereLabel(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace rovelin
