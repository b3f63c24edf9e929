/*
 * Builds a window that shows a table of twelve sample loops beside a form with artwork and
 * formatted fields. The window is itself the table's data source and delegate: the table asks it
 * for row counts and values, lets it dress each cell before drawing, and hands edited names back
 * to be stored in the list of loops. The constructor paints the icons and artwork with two
 * helpers, fills the table and lays everything out. A change of selection is only passed on to a
 * callback, so the form keeps its initial values. The destructor detaches the table before the
 * list goes away.
 */
#include "Verdanel/Tests/ControlsDemoWindow.h"

#include <cmath>
#include <numbers>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Dravune/NSDrvTextField.h"
#include "UI/Drawing/Fonts.h"
#include "Verdanel/ImageAndTextCell.h"
#include "Verdanel/ValidBeatFormatter.h"
#include "Verdanel/ValidNumberFormatter.h"
#include "Verdanel/ValidTimeFormatter.h"

using foundation::Ref;

// One row of the table. The constructor fills these by position, so their order must match its
// lists; beats and tempo are both doubles, and swapping them would still compile. Beats and tempo
// are numbers, while length and duration are held as finished text.
struct ControlsDemoWindow::Loop {
    QString name;
    bool aiff;
    double beats;
    double tempo;
    QString key;
    QString length;
    QString duration;
    // Gives the row its bullet in the Status column; set when the name is stored.
    bool edited;
};

namespace {

// The limits are given as doubles even for whole numbers; floats decides whether fractions are
// allowed. The Beats column, for instance, takes whole numbers from 1 to 999.
Ref<ValidNumberFormatter> numberFormatter(const char* format, double minimum, double maximum, bool floats)
{
    Ref<ValidNumberFormatter> formatter(new ValidNumberFormatter);
    formatter->setAllowsFloats(floats);
    formatter->setPositiveFormat(QString::fromLatin1(format));
    formatter->setMinimumFromDouble(minimum);
    formatter->setMaximumFromDouble(maximum);
    return formatter;
}

// The identifier is what the data source later compares to choose a value, so it must match the
// names used there; the title is only for display. The alignment is set before the cell is moved
// into the column, since the local reference must not be used afterwards.
Ref<ui::TableColumn> column(
    const char* identifier, const char* title, float width, Ref<ui::Cell> cell, Qt::Alignment alignment = Qt::AlignLeft)
{
    Ref<ui::TableColumn> tableColumn(new ui::TableColumn(identifier));
    tableColumn->setHeaderTitle(QString::fromUtf8(title));
    tableColumn->setWidth(width);
    cell->setAlignment(alignment);
    tableColumn->setDataCell(std::move(cell));
    return tableColumn;
}

// Without an argument the cell has no formatter, which suits columns whose values are already
// plain text, such as Key and Status.
Ref<ui::Cell> textCell(Ref<ui::Formatter> formatter = nullptr)
{
    Ref<ui::Cell> cell(new ui::TextFieldCell);
    cell->setFormatter(std::move(formatter));
    return cell;
}

} // namespace

QImage ControlsDemoWindow::fileIcon(bool aiff)
{
    // Drawn at twice the density: 16 × 16 points.
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. They must be cleared, because the page covers only part
    // of the picture.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    // The outline runs clockwise and cuts the upper right corner from (20, 2) to (27, 9). The two
    // short lines drawn later complete the folded corner.
    page.moveTo(6, 2);
    page.lineTo(20, 2);
    page.lineTo(27, 9);
    page.lineTo(27, 30);
    page.lineTo(6, 30);
    page.closeSubpath();
    painter.fillPath(page, QColor(250, 250, 252));
    painter.setPen(QPen(QColor(120, 126, 140), 1.5));
    painter.drawPath(page);
    painter.drawLine(QPointF(20, 2), QPointF(20, 9));
    painter.drawLine(QPointF(20, 9), QPointF(27, 9));
    const QColor wave = aiff ? QColor(49, 93, 78) : QColor(48, 96, 170);
    painter.setPen(QPen(wave, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Eight strokes, at x = 9, 11 and so on to 23, each centred on y = 19. The height runs from 2
    // to at most 8, so they stay between 15 and 23 and inside the page.
    for (int x = 9; x <= 24; x += 2) {
        const double height = 2.0 + 6.0 * std::fabs(std::sin(x * 0.7));
        painter.drawLine(QPointF(x, 19 - height / 2), QPointF(x, 19 + height / 2));
    }
    painter.end();
    // Set only after painting. On an image with a ratio of 2 the painter would double the
    // coordinates, and the figures above, given in pixels, would run out of the picture.
    icon.setDevicePixelRatio(2.0);
    return icon;
}

// The index chooses the colours modulo 8 and the figure modulo 4, so 0 and 4 share a figure in
// different colours. It must not be negative, as the remainder would then fall outside the table
// of colours.
QImage ControlsDemoWindow::artworkPicture(int index)
{
    static const QColor colors[][2]
        = { { QColor(236, 112, 68), QColor(150, 36, 70) }, { QColor(64, 160, 220), QColor(24, 48, 120) },
              { QColor(120, 200, 110), QColor(20, 100, 80) }, { QColor(250, 200, 70), QColor(210, 90, 40) },
              { QColor(170, 120, 220), QColor(60, 40, 130) }, { QColor(90, 90, 100), QColor(20, 20, 28) },
              { QColor(240, 140, 180), QColor(120, 50, 120) }, { QColor(80, 210, 200), QColor(30, 90, 140) } };
    const auto& [light, dark] = colors[index % 8];
    // 44 × 44 points, drawn at twice the density.
    QImage picture(88, 88, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 88, 88);
    fill.setColorAt(0.0, light);
    fill.setColorAt(1.0, dark);
    // The gradient covers the whole picture, so the undefined pixels of the new image need no
    // clearing first.
    painter.fillRect(picture.rect(), fill);
    painter.setPen(QPen(QColor(255, 255, 255, 190), 3.0, Qt::SolidLine, Qt::RoundCap));
    switch (index % 4) {
    case 0:
        painter.drawEllipse(QPointF(44, 44), 24, 24);
        painter.drawEllipse(QPointF(44, 44), 6, 6);
        break;
    case 1: {
        QPainterPath wave;
        wave.moveTo(10, 44);
        // One full sine wave over 68 pixels. At x = 27, a quarter of the way, the sine is 1 and y
        // is 44 - 20 = 24; it is subtracted because y grows downwards.
        for (int x = 10; x <= 78; ++x)
            wave.lineTo(x, 44 - 20 * std::sin((x - 10) / 68.0 * 2.0 * std::numbers::pi));
        painter.drawPath(wave);
        break;
    }
    case 2:
        // Five bars standing on y = 70, 13 apart. The remainder makes their heights uneven but the
        // same each time: 12, 29, 46, 27 and 44.
        for (int bar = 0; bar < 5; ++bar)
            painter.drawLine(QPointF(18 + bar * 13, 70), QPointF(18 + bar * 13, 70 - 12 - ((bar * 17) % 36)));
        break;
    default:
        painter.drawRoundedRect(QRectF(20, 20, 48, 48), 8, 8);
        painter.drawLine(QPointF(20, 44), QPointF(68, 44));
        break;
    }
    painter.end();
    picture.setDevicePixelRatio(2.0);
    return picture;
}

// The table, button and fields are created with the window as parent, which then owns and deletes
// them.
ControlsDemoWindow::ControlsDemoWindow()
    : m_loops {
        { "Acoustic Strum 01.aif", true, 8, 96.0, "G", "2.0.000", "0:00:05.00", false },
        { "Analog Bass 120.wav", false, 16, 120.0, "E", "4.0.000", "0:00:08.00", true },
        { "Break Hits.aif", true, 4, 110.0, "–", "1.0.000", "0:00:02.18", false },
        { "Brushed Snare Groove.aif", true, 8, 84.0, "–", "2.0.000", "0:00:05.71", false },
        { "Cello Swell.aif", true, 32, 72.0, "D", "8.0.000", "0:00:26.67", false },
        { "Deep House Kick.wav", false, 4, 124.0, "–", "1.0.000", "0:00:01.94", false },
        { "Electric Piano Riff.aif", true, 16, 100.0, "A♭", "4.0.000", "0:00:09.60", true },
        { "Funk Guitar 04.aif", true, 8, 104.0, "E", "2.0.000", "0:00:04.62", false },
        { "Glass Pad Evolving.aif", true, 64, 90.0, "C", "16.0.000", "0:00:42.67", false },
        { "Hand Claps.wav", false, 4, 118.0, "–", "1.0.000", "0:00:02.03", false },
        { "Orchestra Hit Minor.aif", true, 1, 120.0, "C", "0.1.000", "0:00:00.50", false },
        { "Shaker Groove Tight.aif", true, 8, 126.0, "–", "2.0.000", "0:00:03.81", false },
    }
    , m_aiffIcon(fileIcon(true))
    , m_waveIcon(fileIcon(false))
    , m_table(new TypeAheadTable(this))
    , m_artwork(new PopUpMatrixButton(this))
    , m_author(new RomanDrvTextField(this))
{
    setWindowTitle(QStringLiteral("Loops"));
    resize(900, 380);

    m_table->setObjectName(QStringLiteral("loopTable"));
    Ref<ui::Cell> names(new ImageAndTextCell);
    m_table->addTableColumn(column("Name", "Name", 210.0f, names));
    // Name was added first, so it is the front column. It is the one column made editable here,
    // matching setObjectValue, which stores nothing but names.
    m_table->tableColumns().front()->setEditable(true);
    m_table->addTableColumn(
        column("Beats", "Beats", 54.0f, textCell(numberFormatter("0", 1, 999, false)), Qt::AlignRight));
    m_table->addTableColumn(
        column("Tempo", "Tempo", 66.0f, textCell(numberFormatter("0.0", 40, 240, true)), Qt::AlignRight));
    m_table->addTableColumn(column("Key", "Key", 40.0f, textCell(), Qt::AlignHCenter));
    m_table->addTableColumn(
        column("Length", "Length", 76.0f, textCell(Ref<ui::Formatter>(new ValidBeatFormatter)), Qt::AlignRight));
    m_table->addTableColumn(
        column("Duration", "Duration", 86.0f, textCell(Ref<ui::Formatter>(new ValidTimeFormatter)), Qt::AlignRight));
    m_table->addTableColumn(column("Status", "", 24.0f, textCell(), Qt::AlignHCenter));
    // The data source comes before the selection below, since a row can be selected only once the
    // table can learn how many there are.
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    m_table->awakeFromNib();
    // Row 6 is "Electric Piano Riff.aif", whose name, tempo, length and duration the form repeats
    // by hand. A change to the order of the list has to be carried over here and there.
    m_table->selectRow(6, false);

    m_artwork->setObjectName(QStringLiteral("artworkButton"));
    // The pictures measure 44 points, so the button leaves 4 on each side. Eight pictures at four
    // to a row fill two rows of the pop-up, above the separator.
    m_artwork->setFixedSize(52, 52);
    m_artwork->setItemSize(ui::Size { 44, 44 });
    m_artwork->setNumberOfItemsPerRow(4);
    for (int i = 0; i < 8; ++i)
        m_artwork->addItemWithImage(artworkPicture(i));
    m_artwork->addSeparatorItem();
    m_artwork->addItemWithTitle(QStringLiteral("None"));
    m_artwork->selectItemAtIndex(1);
    m_artwork->setToolTip(QStringLiteral("Artwork: click to choose, or drop a picture"));

    m_author->setObjectName(QStringLiteral("authorField"));
    m_author->setStringValue(QStringLiteral("Mara Lindqvist"));
    auto* tempo = new NSDrvTextField(this);
    // Same range as the Tempo column, but with two decimals in the pattern instead of one.
    tempo->setFormatter(numberFormatter("0.00", 40, 240, true));
    tempo->setObjectValue(100.0);
    tempo->setAlignment(Qt::AlignRight);
    auto* length = new NSDrvTextField(this);
    length->setFormatter(Ref<ui::Formatter>(new ValidBeatFormatter));
    length->setStringValue(QStringLiteral("4.0.000"));
    length->setAlignment(Qt::AlignRight);
    auto* duration = new NSDrvTextField(this);
    duration->setFormatter(Ref<ui::Formatter>(new ValidTimeFormatter));
    duration->setStringValue(QStringLiteral("0:00:09.60"));
    duration->setAlignment(Qt::AlignRight);

    auto* heading = new QLabel(QStringLiteral("Electric Piano Riff.aif"), this);
    heading->setFont(ui::Fonts::boldSystemFont(14.0f));
    auto* details = new QFormLayout;
    details->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    details->setHorizontalSpacing(10);
    details->setVerticalSpacing(8);
    details->addRow(QStringLiteral("Artwork:"), m_artwork);
    details->addRow(QStringLiteral("Author:"), m_author);
    details->addRow(QStringLiteral("Tempo:"), tempo);
    details->addRow(QStringLiteral("Length:"), length);
    details->addRow(QStringLiteral("Duration:"), duration);
    auto* side = new QVBoxLayout;
    side->setSpacing(12);
    side->addWidget(heading);
    side->addLayout(details);
    side->addStretch(1);

    // A fixed text that agrees with the list above: twelve rows, of which rows 1 and 6 start as
    // edited.
    auto* status = new QLabel(QStringLiteral("12 loops, 2 edited"), this);
    QPalette dim = status->palette();
    dim.setColor(QPalette::WindowText, QColor(96, 100, 110));
    status->setPalette(dim);

    // Despite its name this column, with the table and the status line, is added to the row after
    // the form. Its stretch of 1 gives it the extra width when the window grows.
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(m_table, 1);
    left->addWidget(status);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(16);
    row->addLayout(side);
    row->addLayout(left, 1);
    side->setContentsMargins(0, 2, 0, 0);
    m_author->setMinimumWidth(200);
    // Each call links one pair, and together they form a chain from the artwork down through the
    // form to the table. The pairs have to be given in that order.
    setTabOrder(m_artwork, m_author);
    setTabOrder(m_author, tempo);
    setTabOrder(tempo, length);
    setTabOrder(length, duration);
    setTabOrder(duration, m_table);
}

ControlsDemoWindow::~ControlsDemoWindow()
{
    // The table is a child widget and is deleted by the base class only after this window's own
    // members, the loops among them, are gone. Detaching it first keeps it from calling back into
    // a half-destroyed window.
    m_table->setDelegate(nullptr);
    m_table->setDataSource(nullptr);
}

int ControlsDemoWindow::numberOfRowsInTableView(ui::TableView&) { return static_cast<int>(m_loops.size()); }

QVariant ControlsDemoWindow::objectValueForTableColumn(ui::TableView&, ui::TableColumn& column, int row)
{
    // The row is used as an index without a check, so it must lie below the count given by
    // numberOfRowsInTableView.
    const Loop& loop = m_loops[static_cast<std::size_t>(row)];
    const std::string& id = column.identifier();
    if (id == "Name")
        return loop.name;
    if (id == "Beats")
        return loop.beats;
    if (id == "Tempo")
        return loop.tempo;
    if (id == "Key")
        return loop.key;
    if (id == "Length")
        return loop.length;
    if (id == "Duration")
        return loop.duration;
    // What remains is the Status column: a bullet for an edited loop and an empty text for the
    // others.
    return loop.edited ? QStringLiteral("\u2022") : QString();
}

void ControlsDemoWindow::setObjectValue(ui::TableView&, const QVariant& value, ui::TableColumn& column, int row)
{
    // Values for other columns are dropped. A stored name marks the loop as edited even if the
    // text is the same as before.
    if (column.identifier() == "Name") {
        m_loops[static_cast<std::size_t>(row)].name = value.toString();
        m_loops[static_cast<std::size_t>(row)].edited = true;
    }
}

void ControlsDemoWindow::willDisplayCell(ui::TableView&, ui::Cell& cell, ui::TableColumn& column, int row)
{
    if (auto* name = dynamic_cast<ImageAndTextCell*>(&cell))
        name->setImage(m_loops[static_cast<std::size_t>(row)].aiff ? m_aiffIcon : m_waveIcon);
    // The bullet is blue except on a highlighted row. The other branch must reset the colour,
    // because a column's cell serves row after row and would carry the blue into the highlighted
    // one; an invalid QColor stands for no colour of its own. The static cast holds because the
    // Status column was built with textCell.
    if (column.identifier() == "Status" && !cell.isHighlighted())
        static_cast<ui::TextFieldCell&>(cell).setTextColor(QColor(40, 110, 200));
    else if (auto* text = dynamic_cast<ui::TextFieldCell*>(&cell))
        text->setTextColor(QColor());
}

void ControlsDemoWindow::tableViewSelectionDidChange(ui::TableView& tableView)
{
    // The callback is optional. It cannot yet have been assigned by the window's creator while the
    // constructor selects row 6, so that first selection has to be read from the table.
    if (selectionChanged)
        selectionChanged(tableView.selectedRow());
}
