#pragma once

// TopAlignedDocumentView: the document widget of a scroll area that holds a
// short list of rows (the exclusion list). Its rows sit at the top of the
// visible area whatever the area's height, at their own heights, instead of
// being spread over the spare height.
//
//     auto* document = new TopAlignedDocumentView;
//     document->rowLayout()->addWidget(row);
//     scrollArea->setWidgetResizable(true);
//     scrollArea->setWidget(document);
//     document->setAutoFillBackground(false);   // setWidget turned it on
//     scrollArea->viewport()->setAutoFillBackground(false);
//
// It draws nothing itself: with both fills off, the surface behind the
// scroll area shows through.

#include <QWidget>

class QVBoxLayout;

namespace rovelin {

class TopAlignedDocumentView : public QWidget {
    Q_OBJECT

public:
    explicit TopAlignedDocumentView(QWidget* parent = nullptr);

    // The vertical layout of the rows: no margins, no spacing, aligned to the
    // top. Add, insert and remove rows here.
    QVBoxLayout* rowLayout() const { return rows_; }

private:
    QVBoxLayout* rows_;
};

} // namespace rovelin
