// rovelin-design-gallery: renders every design control in every state, light
// and dark, to PNG files for a person to look at.
//
//     rovelin-design-gallery [output-dir]
//
// Writes design-gallery-light.png and design-gallery-dark.png (at twice the
// point size) into output-dir, by default <build>/design-gallery. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "DesignAppearance.h"
#include "DesignButton.h"
#include "DesignGeometry.h"
#include "DesignSliderCell.h"
#include "DesignSurface.h"
#include "DesignSwitch.h"
#include "DesignTokens.h"
#include "PresetControl.h"
#include "TopAlignedDocumentView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace rovelin;

namespace {

// Layout is done in points throughout; the ratio is applied to the image alone, so a sheet 672
// points wide becomes 1344 pixels wide.
constexpr double pixelRatio = 2.0; // output pixels per point
constexpr int margin = 24;
constexpr int cellGap = 18;
constexpr int rowLabelWidth = 150;
// Room below a row's samples. The caption starts 2 points down and is 4 points shorter than this,
// so it ends clear of the next row.
constexpr int captionHeight = 20;

// Describes one sample through functions instead of a widget, so a whole list of cells can be
// measured and laid out without keeping their widgets alive.
struct Cell {
    QString caption;
    QSize size;
    // Returns a new widget without a parent; renderCell() takes ownership and deletes it once it
    // is drawn.
    std::function<QWidget*()> make;
    // Given before setup runs; in a PresetControl it goes to the first segment.
    bool focus = false;
    // In force during the render call only, not while the sample is made, shown or set up.
    bool increaseContrast = false;
    // Puts the sample in its state once it is shown (showing it may hover it).
    std::function<void(QWidget*)> setup = [](QWidget*) {};
};

// Cells run from left to right, each centred vertically on the tallest. An empty label continues
// the group of the row above.
struct Row {
    QString label;
    std::vector<Cell> cells;
};

struct Section {
    QString title;
    std::vector<Row> rows;
};

// --- the samples -------------------------------------------------------------

Cell buttonCell(const QString& caption, const QString& title, const DesignButtonState& look, bool focus = false) {
    // A throwaway button measures the title, so the QApplication must exist by now. The lambdas
    // capture by value because they run after this function's arguments are gone.
    Cell cell{caption, DesignButton(title).sizeHint(), [=] { return new DesignButton(title); }, focus};
    cell.setup = [=](QWidget* widget) {
        auto* button = static_cast<DesignButton*>(widget);
        button->setPrimary(look.primary);
        button->setSelected(look.selected);
        button->setBorderless(look.borderless);
        button->setRaisedSelection(look.raisedSelection);
        // Written even when false, which clears a hover picked up while the sample was being
        // shown.
        button->setHovered(look.hovered);
        // Gives the pressed look without a click, so clicked() is not emitted.
        button->setDown(look.pressed);
        button->setEnabled(look.enabled);
    };
    return cell;
}

Row buttonRow(const QString& label, const QString& title, DesignButtonState base) {
    // Each call changes its own copy of the base, so the cells stay independent: "hovered" is the
    // base plus hover and nothing else.
    auto with = [base](auto change) {
        DesignButtonState s = base;
        change(s);
        return s;
    };
    return {label,
            {buttonCell("normal", title, base), buttonCell("hovered", title, with([](auto& s) { s.hovered = true; })),
             buttonCell("pressed", title, with([](auto& s) { s.pressed = true; })),
             buttonCell("hovered + pressed", title, with([](auto& s) { s.hovered = s.pressed = true; })),
             buttonCell("disabled", title, with([](auto& s) { s.enabled = false; })),
             buttonCell("keyboard focus", title, base, true)}};
}

Cell switchCell(const QString& caption, bool on, bool enabled = true, bool focus = false) {
    Cell cell{caption, QSize(54, 30), [] { return new DesignSwitch(QStringLiteral("Sample switch")); }, focus};
    cell.setup = [=](QWidget* widget) {
        auto* control = static_cast<DesignSwitch*>(widget);
        control->setChecked(on);
        control->setEnabled(enabled);
    };
    return cell;
}

Cell sliderCell(const QString& caption, int minimum, int maximum, int value) {
    return {caption, QSize(220, 28), [=] {
                auto* slider = new QSlider(Qt::Horizontal);
                DesignSliderCell::install(slider);
                // The range goes first because QSlider clamps a value to its current range. That
                // is 0 to 99 by default, so 250 set earlier would end up as 99.
                slider->setRange(minimum, maximum);
                slider->setValue(value);
                return slider;
            }};
}

// For hovered and pressed, -1 matches no segment, since the loop counts from 0. For selected, -1
// is passed on to the control, while -2 skips the call.
Cell presetCell(const QString& caption, const QStringList& labels, bool raised, int selected, int hovered = -1,
                int pressed = -1, bool focusFirst = false) {
    Cell cell{caption, QSize(raised ? 420 : 330, 44), [=] { return new PresetControl(labels, raised); }, focusFirst};
    cell.setup = [=](QWidget* widget) {
        auto* control = static_cast<PresetControl*>(widget);
        if (selected != -2) { // -2: as constructed
            control->setSelectedIndex(selected);
        }
        // Writes every segment and not just the chosen one, so that a hover caused by showing the
        // control does not stay behind.
        for (int i = 0; i < static_cast<int>(control->buttons().size()); ++i) {
            control->buttons()[static_cast<std::size_t>(i)]->setHovered(i == hovered);
            control->buttons()[static_cast<std::size_t>(i)]->setDown(i == pressed);
        }
    };
    return cell;
}

Cell surfaceCell(const QString& caption, QSize size, std::function<void(DesignSurface*)> setup, bool contrast = false) {
    // The caller's function runs while the widget is being made, before it is shown; Cell::setup
    // keeps its empty default here.
    Cell cell{caption, size, [setup] {
                  auto* surface = new DesignSurface;
                  setup(surface);
                  return surface;
              }};
    cell.increaseContrast = contrast;
    return cell;
}

// The label has no parent yet: the caller has to put it into a layout or otherwise take ownership.
QLabel* boundLabel(const QString& text, const DesignColor& color, int size) {
    auto* label = new QLabel(text);
    label->setFont(designFont(size, QFont::Medium));
    bindTokenColor(label, QPalette::WindowText, color);
    return label;
}

Cell documentCell() {
    return {"two rows in a taller scroll area", QSize(240, 120), [] {
                auto* card = new DesignSurface;
                // The card ends up owning the whole tree: the area is its child and setWidget()
                // hands the document to the area, so deleting the card is enough.
                auto* area = new QScrollArea(card);
                area->setFrameShape(QFrame::NoFrame);
                // Lets the document grow to the viewport's height. The 120-point cell less two
                // margins of 8 leaves 104 points, more than the two rows need.
                area->setWidgetResizable(true);
                area->viewport()->setAutoFillBackground(false);
                auto* document = new TopAlignedDocumentView;
                document->rowLayout()->addWidget(boundLabel(QStringLiteral("Firefox"), DesignTokens::text(), 14));
                document->rowLayout()->addWidget(boundLabel(QStringLiteral("Terminal"), DesignTokens::text(), 14));
                area->setWidget(document);
                // Has to follow setWidget(), which turns the background filling on; a filled
                // document would cover the card.
                document->setAutoFillBackground(false);
                auto* layout = new QVBoxLayout(card);
                layout->setContentsMargins(12, 8, 12, 8);
                layout->addWidget(area);
                return card;
            }};
}

// Builds a fresh list on each call. The button cells measure real widgets, so it may run only
// after main() has created the application.
std::vector<Section> gallerySections() {
    const QString ordinary = QStringLiteral("Open Settings");
    const QString segment = QStringLiteral("Balanced");
    DesignButtonState plain;
    DesignButtonState primary;
    primary.primary = true;
    DesignButtonState borderless;
    borderless.borderless = true;
    // Selection brings back the background that borderless takes away: buttonLook() picks
    // `primary` under an `onPrimary` title.
    DesignButtonState selectedFilled = borderless;
    selectedFilled.selected = true;
    // With raisedSelection added, buttonLook() picks `surfaceRaised` with a `textMuted` outline
    // and an ordinary `text` title.
    DesignButtonState selectedRaised = selectedFilled;
    selectedRaised.raisedSelection = true;

    const QStringList pages{"Scrolling", "App exclusions", "Playground"};
    const QStringList presets{"Precise", "Balanced", "Relaxed"};

    return {
        {"DesignSurface",
         {{"surfaces",
           {surfaceCell("default", QSize(140, 70), [](DesignSurface*) {}),
            surfaceCell("not outlined", QSize(140, 70), [](DesignSurface* s) { s->setOutlined(false); }),
            surfaceCell(
                "increased contrast", QSize(140, 70), [](DesignSurface*) {}, true),
            surfaceCell("badge", QSize(46, 46),
                        [](DesignSurface* s) {
                            s->setFill(DesignTokens::accentWash());
                            // For a 46 x 46 size surfaceShape() clamps this to 22.5, half of the
                            // inset 45-point side, which makes a circle.
                            s->setRadius(23);
                            s->setOutlined(false);
                        }),
            surfaceCell("100 x 44", QSize(100, 44), [](DesignSurface*) {})}},
          {"document view", {documentCell()}}}},
        {"DesignButton",
         {buttonRow("ordinary", ordinary, plain),
          buttonRow("primary", QStringLiteral("Add an application…"), primary),
          buttonRow("borderless", segment, borderless),
          buttonRow("selected", segment, selectedFilled),
          buttonRow("selected, raised", segment, selectedRaised),
          {"sizes", {buttonCell("empty title: 80 x 38", QString(), plain), buttonCell("OK", "OK", plain)}}}},
        {"DesignSwitch",
         {{"states",
           {switchCell("off", false), switchCell("on", true), switchCell("off, focus", false, true, true),
            switchCell("on, focus", true, true, true), switchCell("off, disabled", false, false),
            switchCell("on, disabled", true, false)}}}},
        {"DesignSliderCell",
         {{"values",
           {sliderCell("0 of 0...1000", 0, 1000, 0), sliderCell("250", 0, 1000, 250), sliderCell("500", 0, 1000, 500),
            sliderCell("1000", 0, 1000, 1000), sliderCell("minimum = maximum", 5, 5, 5)}}}},
        {"PresetControl",
         {{"navigation (raised)",
           {presetCell("after construction", pages, true, -2), presetCell("0 selected", pages, true, 0),
            presetCell("1 selected, hovered", pages, true, 1, 1)}},
          {"",
           {presetCell("2 selected, 0 hovered", pages, true, 2, 0),
            presetCell("0 selected, focus on 0", pages, true, 0, -1, -1, true)}},
          {"presets (filled)",
           {presetCell("-1: none", presets, false, -1), presetCell("1 selected", presets, false, 1),
            presetCell("2 selected, hovered", presets, false, 2, 2)}},
          {"",
           {presetCell("1 selected, pressed", presets, false, 1, 1, 1),
            presetCell("0 selected, 2 hovered", presets, false, 0, 2)}}}},
    };
}

// --- rendering ---------------------------------------------------------------

// Renders one sample on its own: a top-level window (so that it can hold the
// keyboard focus) with the appearance forced on it.
void renderCell(QPainter& painter, const Cell& cell, QPoint at, DesignAppearance appearance) {
    // Owned here, so the sample is destroyed on return and cannot hold the focus or the active
    // window when the next one is shown.
    std::unique_ptr<QWidget> sample(cell.make());
    // Done before show(), so the events processed below already find the right appearance.
    setForcedAppearance(sample.get(), appearance);
    sample->resize(cell.size);
    sample->show(); // offscreen: runs the layouts and lets a child take the focus
    sample->activateWindow();
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    QApplication::setActiveWindow(sample.get()); // from 6.5 on, activateWindow() does it
#endif
    // Delivers the pending show, layout and activation events now, so that they do not disturb the
    // focus steps that follow.
    QApplication::processEvents();
    // Showing a window can give a child the focus by itself, which would put a ring on a cell that
    // did not ask for one.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    if (cell.focus) {
        QWidget* target = sample.get();
        if (auto* control = qobject_cast<PresetControl*>(target)) {
            target = control->buttons().front();
        }
        target->setFocus(Qt::TabFocusReason);
        // As if the user had tabbed there: Qt shows focus for keyboard users only.
        sample->setAttribute(Qt::WA_KeyboardFocusChange);
    }
    // Runs after the events, so nothing queued by showing the sample overwrites the state, and
    // after the focus step, because a disabled widget cannot take the focus.
    cell.setup(sample.get());
    if (cell.increaseContrast) {
        // The query is not tied to a widget, so it would affect later cells too; it is reset right
        // after the render.
        setIncreaseContrastQuery([] { return true; });
    }
    // DrawWindowBackground is left out, so the sheet's paper shows wherever the sample paints
    // nothing.
    sample->render(&painter, at, QRegion(), QWidget::DrawChildren);
    setIncreaseContrastQuery(nullptr);
}

void drawText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, align | Qt::TextSingleLine, text);
}

// Leaves room for the caption under a narrow sample: a 54-point switch still takes a 110-point
// column.
int cellWidth(const Cell& cell) {
    return std::max(cell.size.width(), 110);
}

// Adds up the steps renderSheet() takes while drawing (34 for a section title, 12 below a row, 10
// after a section), so the two must change together. The six switches need 24 + 150 + 6 x (110 +
// 18) + 24 = 966 points of width, and their row 30 + 20 + 12 = 62 of height. The token swatches
// are not counted here.
QSize sheetSize(const std::vector<Section>& sections) {
    int width = 0;
    int height = margin;
    for (const Section& section : sections) {
        height += 34;
        for (const Row& row : section.rows) {
            int rowWidth = margin + rowLabelWidth;
            int rowHeight = 0;
            for (const Cell& cell : row.cells) {
                rowWidth += cellWidth(cell) + cellGap;
                rowHeight = std::max(rowHeight, cell.size.height());
            }
            width = std::max(width, rowWidth + margin);
            height += rowHeight + captionHeight + 12;
        }
        height += 10;
    }
    return {width, height + margin};
}

// Moves y past the block, so the caller carries on from there. A swatch row takes 80 points: 40 of
// colour, the name from 42, and the colour's literal from 57 to 71.
void drawTokenSwatches(QPainter& painter, int& y, int width, DesignAppearance appearance) {
    drawText(painter, QRect(margin, y, width, 28), QStringLiteral("DesignTokens"), designFont(18, QFont::Bold),
             DesignTokens::text().resolve(appearance));
    y += 34;
    int x = margin;
    for (const auto& row : designTokenTable) {
        const QRectF swatch(x, y, 96, 40);
        QPainterPath path;
        // Pulls the path in by half the 1-point line, so the outline stays inside the 96 x 40 box.
        path.addRoundedRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, DesignTokens::color(row.token).resolve(appearance));
        painter.setPen(QPen(DesignTokens::line().resolve(appearance), 1));
        painter.drawPath(path);
        drawText(painter, QRect(x, y + 42, 96, 16),
                 QString::fromLatin1(row.name.data(), static_cast<int>(row.name.size())), designFont(11, QFont::Medium),
                 DesignTokens::text().resolve(appearance), Qt::AlignHCenter);
        const auto& literal = appearance == DesignAppearance::dark ? row.dark : row.light;
        drawText(painter, QRect(x, y + 57, 96, 14),
                 QString::fromLatin1(literal.data(), static_cast<int>(literal.size())), designFont(10, QFont::Normal),
                 DesignTokens::textMuted().resolve(appearance), Qt::AlignHCenter);
        x += 104;
        // Starts a new row as soon as another whole swatch would cross the right margin.
        if (x + 96 > width - margin) {
            x = margin;
            y += 80;
        }
    }
    y += 90;
}

QImage renderSheet(DesignAppearance appearance) {
    const std::vector<Section> sections = gallerySections();
    QSize size = sheetSize(sections);
    // Keeps room for six swatches in a row even if the samples need less: 2 x 24 + 6 x 104 = 672.
    size.setWidth(std::max(size.width(), 2 * margin + 6 * 104));
    // A division rounded up: with six to a row, (12 + 6 - 1) / 6 = 2 rows. The max() keeps the
    // divisor from being 0.
    const int tokenRows = (12 + (size.width() - 2 * margin) / 104 - 1) / std::max(1, (size.width() - 2 * margin) / 104);
    size.setHeight(size.height() + 34 + tokenRows * 80 + 10);

    QImage sheet(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that it takes point coordinates and does the scaling
    // itself.
    sheet.setDevicePixelRatio(pixelRatio);
    sheet.fill(DesignTokens::paper().resolve(appearance));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QColor ink = DesignTokens::text().resolve(appearance);
    const QColor muted = DesignTokens::textMuted().resolve(appearance);
    int y = margin;
    drawTokenSwatches(painter, y, size.width(), appearance);
    for (const Section& section : sections) {
        drawText(painter, QRect(margin, y, size.width(), 28), section.title, designFont(18, QFont::Bold), ink);
        y += 34;
        for (const Row& row : section.rows) {
            int rowHeight = 0;
            for (const Cell& cell : row.cells) {
                rowHeight = std::max(rowHeight, cell.size.height());
            }
            drawText(painter, QRect(margin, y, rowLabelWidth - 10, rowHeight), row.label,
                     designFont(13, QFont::DemiBold), ink);
            int x = margin + rowLabelWidth;
            for (const Cell& cell : row.cells) {
                // Centres the sample in its row: the 46-point badge among 70-point surfaces starts
                // (70 - 46) / 2 = 12 points down.
                const int top = y + (rowHeight - cell.size.height()) / 2;
                // Keeps painter changes made during the render away from the captions and the
                // cells after it.
                painter.save();
                renderCell(painter, cell, QPoint(x, top), appearance);
                painter.restore();
                drawText(painter, QRect(x, y + rowHeight + 2, cellWidth(cell), captionHeight - 4), cell.caption,
                         designFont(11, QFont::Normal), muted);
                x += cellWidth(cell) + cellGap;
            }
            y += rowHeight + captionHeight + 12;
        }
        y += 10;
    }
    return sheet;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before the QApplication, whose constructor chooses the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ROVELIN_DESIGN_GALLERY_DIR);
    // mkpath() creates missing parents too and succeeds when the directory already exists.
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "rovelin-design-gallery: cannot create %s\n", qPrintable(directory));
        return 1;
    }
    // The first sheet that cannot be saved ends the run with status 1, so a failure on the light
    // one means the dark one is not drawn.
    for (auto [appearance, name] :
         {std::pair{DesignAppearance::light, "light"}, std::pair{DesignAppearance::dark, "dark"}}) {
        const QString path = QDir(directory).filePath(QStringLiteral("design-gallery-%1.png").arg(QLatin1String(name)));
        if (!renderSheet(appearance).save(path)) {
            std::fprintf(stderr, "rovelin-design-gallery: cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
