#include "TopAlignedDocumentView.h"

#include <QVBoxLayout>

namespace rovelin {

TopAlignedDocumentView::TopAlignedDocumentView(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    // The layout keeps its own height and sits at the top; surplus stays below.
    rows_->setAlignment(Qt::AlignTop);
}

} // namespace rovelin
