/*
 * Runs the dialog in which an application is picked for exclusion. rowsFor() turns the desktop
 * entries into sorted rows, setRows() puts them in the source model, a proxy filters them by the
 * search text, and a delegate paints what is left. The list's current row is the choice: the
 * Exclude button, Return in the search field and activating a row all go through chooseCurrent().
 * updateState() keeps the button and the status text in step, so it has to run after a change to
 * the rows, the filter or the current row.
 */
#include "ApplicationPicker.h"

#include "NameCollation.h"

#include "DesignAppearance.h"
#include "DesignButton.h"
#include "DesignGeometry.h"
#include "DesignPaint.h"
#include "DesignSurface.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace rovelin {

namespace {

// Data kept on each item beside its display name. setRows() fills it in; the delegate, the filter
// and the id lookups read it back through the proxy.
enum Roles { IdRole = Qt::UserRole + 1, IconRole, ExcludedRole };

// Fits the text lines in paint(): the name takes 8 to 28 and the id 28 to 44, which leaves 8
// below. Change them together.
constexpr int rowHeight = 52;
// Draws an application's icon, or a track-coloured square without one.
class IconView final : public QWidget {
public:
    explicit IconView(QIcon icon) : icon_(std::move(icon)) {
        setFixedSize(ApplicationPicker::iconSide, ApplicationPicker::iconSide);
        // Clicks go through to the widget underneath, so the icon does not block its row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!icon_.isNull()) {
            icon_.paint(&painter, rect());
        } else {
            // The appearance is looked up at each paint, so a switch between light and dark shows
            // at the next repaint.
            fillRoundedRect(painter, roundedRect(rect(), 8), DesignTokens::track().resolve(effectiveAppearance(this)));
        }
    }

private:
    QIcon icon_;
};

// Matches what is typed against the name and the id, ignoring case.
class ApplicationFilter final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // Trims and folds the text once here, so that filterAcceptsRow() has only the row's own
    // strings to fold. Spaces inside the text still count.
    void setText(const QString& text) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 10, 0)
        // From Qt 6.10 on the change is bracketed: the begin call has to come before text_
        // changes, and the end call filters the rows again. Before that, a single invalidation
        // after the change does the work.
        beginFilterChange();
        text_ = foldedForSearch(text.trimmed());
        endFilterChange(Direction::Rows);
#else
        text_ = foldedForSearch(text.trimmed());
        invalidateFilter();
#endif
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (text_.isEmpty()) return true;
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        // Both sides must be folded in the same way or equal texts would not meet. The text may
        // stand anywhere in the name or the id, but has to lie wholly within one of them.
        return foldedForSearch(index.data(Qt::DisplayRole).toString()).contains(text_) ||
               foldedForSearch(index.data(IdRole).toString()).contains(text_);
    }

private:
    QString text_;
};

// A row: icon, name over id, "Excluded" at the end; drawn in token colours.
class ApplicationDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height is the same for each row, which the list's uniform item sizes depend on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), rowHeight};
    }

    // Draws the whole row without the base class, so selection, hover and focus have to be painted
    // here too. The painter is shared with the other rows; save() and restore() keep fonts, pens
    // and hints from leaking into them.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const DesignAppearance appearance = effectiveAppearance(option.widget);
        const QRectF rect = QRectF(option.rect).adjusted(2, 2, -2, -2);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool selected = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        if (selected || hovered) {
            // Selection wins over hover when a row has both.
            fillRoundedRect(*painter, roundedRect(rect, 12),
                            (selected ? DesignTokens::accentWash() : DesignTokens::surfaceRaised()).resolve(appearance));
        }
        constexpr int iconSide = ApplicationPicker::iconSide;
        const QRect iconRect(option.rect.left() + 12, option.rect.top() + (rowHeight - iconSide) / 2, iconSide, iconSide);
        const QIcon icon = ApplicationPicker::iconFor(index.data(IconRole).toString());
        if (!icon.isNull()) {
            icon.paint(painter, iconRect);
        } else {
            fillRoundedRect(*painter, roundedRect(iconRect, 8), DesignTokens::track().resolve(appearance));
        }

        const bool excluded = index.data(ExcludedRole).toBool();
        QString mark;
        int markWidth = 0;
        QFont markFont = designFont(12, QFont::Medium);
        if (excluded) {
            mark = QStringLiteral("Excluded");
            // The extra 16 is the gap between text and mark: the mark is drawn right-aligned in
            // this width, so the spare space falls on its left.
            markWidth = QFontMetrics(markFont).horizontalAdvance(mark) + 16;
        }
        // QRect::right() is the last pixel inside, so 13 leaves a gap of 12. In a row 300 wide
        // starting at 0, the icon covers 12 to 43, the text starts at 56 and, without a mark, is
        // 299 - 12 - 56 = 231 wide.
        const int textLeft = iconRect.right() + 13;
        const int textWidth = option.rect.right() - 12 - markWidth - textLeft;
        const QFont nameFont = designFont(14, QFont::Medium);
        const QFont idFont = designFont(11, QFont::Normal);
        const QString name = QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                               textWidth);
        // Cut in the middle, so that both the start and the end of a long id stay readable.
        const QString id = QFontMetrics(idFont).elidedText(index.data(IdRole).toString(), Qt::ElideMiddle, textWidth);
        painter->setFont(nameFont);
        painter->setPen(DesignTokens::text().resolve(appearance));
        painter->drawText(QRect(textLeft, option.rect.top() + 8, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
        painter->setFont(idFont);
        painter->setPen(DesignTokens::textMuted().resolve(appearance));
        painter->drawText(QRect(textLeft, option.rect.top() + 28, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, id);
        if (excluded) {
            painter->setFont(markFont);
            painter->setPen(DesignTokens::textMuted().resolve(appearance));
            painter->drawText(QRect(option.rect.right() - 12 - markWidth, option.rect.top(), markWidth, rowHeight),
                              Qt::AlignRight | Qt::AlignVCenter, mark);
        }
        // The widget may be null in a style option, so it is tested before it is dereferenced.
        if (option.state & QStyle::State_HasFocus && option.widget != nullptr && showsFocusRing(*option.widget)) {
            drawFocusRing(*painter, roundedRect(rect, 12), appearance);
        }
        painter->restore();
    }
};

void styleSearchField(QLineEdit* field) {
    // The style sheet holds colours already resolved for one appearance, so it has to be built
    // anew for the other; the watcher is given this same function. Border and padding add up to 9
    // by 13 with focus and without (1 + 8 and 2 + 7, 1 + 12 and 2 + 11), so the text does not
    // shift when the field gains focus.
    const auto apply = [field](DesignAppearance appearance) {
        field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                            " border-radius: 12px; padding: 8px 12px; }"
                                            "QLineEdit:focus { border: 2px solid %4; padding: 7px 11px; }")
                                 .arg(DesignTokens::surfaceRaised().resolve(appearance).name(),
                                      DesignTokens::text().resolve(appearance).name(),
                                      DesignTokens::line().resolve(appearance).name(),
                                      DesignTokens::accent().resolve(appearance).name()));
    };
    apply(effectiveAppearance(field));
    new DesignAppearanceWatcher(field, apply);
}

void styleList(QListView* list) {
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; outline: none; }"));
    styleDesignScrollBar(list->verticalScrollBar());
}

// Plain text format keeps markup in the string from being interpreted. The label has no parent
// yet; the layout it is added to gives it one.
QLabel* pickerLabel(const QString& text, int size, QFont::Weight weight, const DesignColor& colour) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(designFont(size, weight));
    bindTokenColor(label, QPalette::WindowText, colour);
    return label;
}

} // namespace

// Icon files named by path are read only when they are plain files of a sane size.
constexpr qint64 largestIconFileBytes = 4 * 1024 * 1024;

// Only a leading slash makes the name a path; anything else, even with a slash further on, is
// looked up in the icon theme. A path to a missing file fails the isFile() test and gives a null
// icon, for which the callers here draw the square.
QIcon ApplicationPicker::iconFor(const QString& name) {
    if (name.isEmpty()) return {};
    if (name.startsWith(QLatin1Char('/'))) {
        const QFileInfo file(name);
        // Never a FIFO or device: reading one would block the window.
        if (!file.isFile() || file.size() > largestIconFileBytes) return {};
        return QIcon(name);
    }
    return QIcon::fromTheme(name);
}

// The widget is returned without a parent, so the caller has to give it one or delete it.
QWidget* ApplicationPicker::iconView(const QString& name) {
    return new IconView(iconFor(name));
}

std::vector<ApplicationPicker::Row> ApplicationPicker::rowsFor(const DesktopEntryIndex& index,
                                                               const std::vector<std::string>& desktops,
                                                               const std::set<std::string, std::less<>>& excluded,
                                                               const std::string& locale) {
    std::vector<Row> rows;
    for (const DesktopEntry& entry : index.entries()) {
        if (!shownInMenus(entry, desktops)) continue;
        rows.push_back({QString::fromStdString(entry.id), QString::fromStdString(entry.name),
                        QString::fromStdString(entry.icon), excluded.contains(entry.id)});
    }
    const QCollator collator = nameCollator(locale);
    // Different applications can share a name, and names can also collate as equal. The id then
    // decides, so the order does not hang on that of the index.
    std::stable_sort(rows.begin(), rows.end(), [&collator](const Row& a, const Row& b) {
        const int order = collator.compare(a.name, b.name);
        if (order != 0) return order < 0;
        return a.id < b.id;
    });
    return rows;
}

// Builds the widgets, then connects them. The dialog opens in its loading state, with an empty
// list and Exclude disabled, and stays so until setRows() is called.
ApplicationPicker::ApplicationPicker(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Choose an app to exclude"));
    setAccessibleName(QStringLiteral("Choose an app to exclude"));

    QGridLayout* grid = layPaperBackground(this);

    QLabel* heading = pickerLabel(QStringLiteral("Choose an app to exclude"), 20, QFont::Bold, DesignTokens::text());
    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Search applications"));
    search_->setAccessibleName(QStringLiteral("Search applications"));
    search_->setClearButtonEnabled(true);
    search_->setFont(designFont(14, QFont::Normal));
    bindDesignPalette(search_);
    styleSearchField(search_);

    model_ = new QStandardItemModel(this);
    proxy_ = new ApplicationFilter(this);
    proxy_->setSourceModel(model_);
    list_ = new QListView;
    list_->setModel(proxy_);
    list_->setItemDelegate(new ApplicationDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->setAccessibleName(QStringLiteral("Applications"));
    // Left unfilled so that the surface behind the list shows through.
    list_->viewport()->setAutoFillBackground(false);
    styleList(list_);
    auto* listSurface = new DesignSurface;
    auto* listLayout = new QGridLayout(listSurface);
    listLayout->setContentsMargins(8, 8, 8, 8);
    listLayout->addWidget(list_, 0, 0);

    status_ = pickerLabel(QStringLiteral("Loading applications\u2026"), 13, QFont::Normal, DesignTokens::textMuted());
    status_->setAlignment(Qt::AlignCenter);
    // Shares the list's grid cell, so the message lies over the empty list; updateState() hides it
    // once there are rows to show.
    listLayout->addWidget(status_, 0, 0);

    file_ = new DesignButton(QStringLiteral("Choose a file\u2026"));
    cancel_ = new DesignButton(QStringLiteral("Cancel"));
    exclude_ = new DesignButton(QStringLiteral("Exclude"));
    exclude_->setPrimary(true);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(file_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(exclude_);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(14);
    column->addWidget(heading);
    column->addWidget(search_);
    column->addWidget(listSurface, 1);
    column->addLayout(buttons);
    grid->addLayout(column, 0, 0);

    connect(search_, &QLineEdit::textChanged, this, &ApplicationPicker::filter);
    connect(search_, &QLineEdit::returnPressed, this, &ApplicationPicker::chooseCurrent);
    connect(list_, &QListView::activated, this, [this] { chooseCurrent(); });
    // Has to come after setModel(), which gives the view a new selection model; a connection to
    // the earlier one would hear nothing.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateState(); });
    connect(exclude_, &DesignButton::clicked, this, &ApplicationPicker::chooseCurrent);
    connect(cancel_, &DesignButton::clicked, this, &QDialog::reject);
    // Closes before it emits, as chooseCurrent() does, so the receiver can open a window of its
    // own with this one already gone.
    connect(file_, &DesignButton::clicked, this, [this] {
        accept();
        emit fileRequested();
    });
    search_->installEventFilter(this);
    list_->installEventFilter(this);
    // Reading order: the buttons left to right.
    setTabOrder(search_, list_);
    setTabOrder(list_, file_);
    setTabOrder(file_, cancel_);
    setTabOrder(cancel_, exclude_);

    resize(480, 560);
    search_->setFocus();
    updateState();
}

ApplicationPicker::~ApplicationPicker() = default;

void ApplicationPicker::setRows(const std::vector<Row>& rows) {
    // Read before clear(), which takes the current index away with the items.
    const QString current = list_->currentIndex().data(IdRole).toString();
    model_->clear();
    for (const Row& row : rows) {
        auto* item = new QStandardItem(row.name);
        item->setData(row.id, IdRole);
        item->setData(row.icon, IconRole);
        item->setData(row.excluded, ExcludedRole);
        // The mark is only painted, so a screen reader would miss it. The spoken text carries it
        // instead, as in "Files, excluded".
        item->setData(row.excluded ? row.name + QStringLiteral(", excluded") : row.name, Qt::AccessibleTextRole);
        item->setEditable(false);
        model_->appendRow(item);
    }
    // Set even for an empty list, which turns the status from loading to "No applications found."
    loaded_ = true;
    // The same application stays chosen across a reload; else the first.
    QModelIndex keep;
    // Looks through the filtered rows, so an application that the typed text hides is not kept and
    // the first visible row takes its place. If an id occurs twice, the last one wins.
    for (int i = 0; i < proxy_->rowCount() && !current.isEmpty(); ++i) {
        if (proxy_->index(i, 0).data(IdRole).toString() == current) keep = proxy_->index(i, 0);
    }
    // With no visible rows, index(0, 0) is invalid and clears the current row, which in turn
    // disables Exclude.
    list_->setCurrentIndex(keep.isValid() ? keep : proxy_->index(0, 0));
    updateState();
}

QStringList ApplicationPicker::visibleIds() const {
    QStringList ids;
    for (int i = 0; i < proxy_->rowCount(); ++i) ids << proxy_->index(i, 0).data(IdRole).toString();
    return ids;
}

void ApplicationPicker::filter(const QString& text) {
    // The cast holds because the constructor puts an ApplicationFilter in proxy_; the header knows
    // only the base class, as the filter is local to this file.
    static_cast<ApplicationFilter*>(proxy_)->setText(text);
    // A current row that is still there is kept. After a search without matches there is none, so
    // the first row takes over once the text matches again and Return has something to choose.
    if (!list_->currentIndex().isValid()) list_->setCurrentIndex(proxy_->index(0, 0));
    // Called directly because the row count can change while the current row stays the same.
    updateState();
}

// An invalid index yields an empty id, so Return on an empty list does nothing and leaves the
// dialog open. The excluded mark is not tested: the id sent may belong to an application that is
// already excluded.
void ApplicationPicker::chooseCurrent() {
    const QString id = list_->currentIndex().data(IdRole).toString();
    if (id.isEmpty()) return;
    accept();
    emit applicationChosen(id);
}

// The status depends on both models. With 40 rows in the source and 0 in the proxy, the filter is
// the cause and "No application matches." is shown; with 0 in both, nothing was found. When rows
// are visible the old text stays in the label, but the label is hidden.
void ApplicationPicker::updateState() {
    const bool any = proxy_->rowCount() > 0;
    exclude_->setEnabled(list_->currentIndex().isValid());
    if (!loaded_) status_->setText(QStringLiteral("Loading applications\u2026"));
    else if (!any && model_->rowCount() > 0) status_->setText(QStringLiteral("No application matches."));
    else if (!any) status_->setText(QStringLiteral("No applications found."));
    status_->setVisible(!loaded_ || !any);
}

// Lets search field and list act as one control: keys that move go from field to list, printable
// ones from list to field. Space and shifted letters count as printable; Return does not, so it
// still activates the row. Combinations with Ctrl, Alt or Meta stay with the list as shortcuts.
bool ApplicationPicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == search_) {
            // Up, Down and the page keys move through the list while typing.
            switch (key->key()) {
            case Qt::Key_Down:
                // Down also enters the list, where Tab would have gone.
                QCoreApplication::sendEvent(list_, event);
                // The list has already handled the key by now, so Down on the first row ends on
                // the second. Returning true keeps the key from the search field.
                list_->setFocus(Qt::OtherFocusReason);
                return true;
            case Qt::Key_Up:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                // The event passes through this filter again with the list as its target. Such a
                // key carries no text, so it falls through to the list's own handling. Focus stays
                // in the field.
                QCoreApplication::sendEvent(list_, event);
                return true;
            default:
                break;
            }
        } else if (watched == list_ && !key->text().isEmpty() && key->text().at(0).isPrint() &&
                   !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            // Typing on the list goes on in the search field.
            search_->setFocus(Qt::OtherFocusReason);
            // Setting the focus with OtherFocusReason does not select the field's text, as Tab
            // would, so the character is added rather than replacing what was typed. The insertion
            // emits textChanged, which runs filter().
            search_->insert(key->text());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace rovelin
