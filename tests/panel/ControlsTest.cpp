// The instrument controls rendered offscreen: where their markers, dots,
// trace lines, rings and captions land, checked by colour and bounding box
// against the geometry, never against whole pictures; and every control fed
// the hostile values that shared memory can hold.

#include "panel/controls/ControlPainting.h"
#include "panel/controls/KX5_Button.h"
#include "panel/controls/KX5_GaugeXY.h"
#include "panel/controls/KX5_Graph.h"
#include "panel/controls/KX5_GraphItem.h"
#include "panel/controls/KX5_Panel.h"
#include "panel/controls/KX5_Ruler.h"
#include "panel/controls/KX5_TargetGauge.h"
#include "tests/panel/QtTestApp.h"
#include "tests/support/TestDirs.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// grab() has the widget paint itself afresh into a pixmap, so the image shows what a repaint
// produces and not what was on the screen before. RGB32 drops the alpha channel, so colours can be
// compared directly.
QImage Render(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The smallest rectangle holding every pixel of the image (within area, when
// given) that matches; an empty rectangle when none does.
QRect Bounds(const QImage& image, const std::function<bool(QColor)>& match, QRect area = {})
{
    // An area of 0 by 0 counts as not given and means the whole image. The intersection that
    // follows keeps pixelColor within the image.
    if (area.isNull()) area = image.rect();
    area &= image.rect();
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (match(image.pixelColor(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // left still at its starting value means that nothing matched. Returning here keeps the
    // INT_MAX and INT_MIN markers out of the rectangle, and callers can compare the result with
    // QRect().
    if (left == INT_MAX) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Matches one exact colour, so it suits lines and fields drawn without blending. Anti-aliased text
// needs the ranges of Bluish and Dark.
std::function<bool(QColor)> Is(QColor c)
{
    return [c](QColor p) { return p == c; };
}
// Text drawn in pure blue, anti-aliased over a grey or white field.
bool Bluish(QColor p) { return p.blue() > 150 && p.red() < 100 && p.green() < 100; }
bool Dark(QColor p) { return p.red() < 100 && p.green() < 100 && p.blue() < 100; }

// Whether a and b differ by at most tolerance on every edge.
::testing::AssertionResult Near(const QRect& a, const QRect& b, int tolerance)
{
    // Edges are compared one by one, so a shifted rectangle fails as well as one of the wrong
    // size. An empty rectangle has the edges 0, 0, -1, -1 and fails against a box that lies away
    // from the origin.
    if (std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance &&
        std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.left() << "," << a.top() << ")-(" << a.right() << ","
                                         << a.bottom() << ") is not within " << tolerance << " of (" << b.left()
                                         << "," << b.top() << ")-(" << b.right() << "," << b.bottom() << ")";
}

// Gives each test a fresh, visible window to put its controls in. The tests create controls on the
// stack with this window as parent; they are destroyed at the end of the test body, before the
// window, and take themselves off its list of children, so nothing is deleted twice.
class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is constructed.
        test::App();
        host_ = std::make_unique<QWidget>();
        host_->resize(800, 600);
        // A child counts as visible only while its parent is shown, and the auto-hide test relies
        // on isVisible().
        host_->show();
    }
    QWidget* Host() { return host_.get(); }

    std::unique_ptr<QWidget> host_;
};

// Counts the paints that a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++count;
        // False passes the event on, so the widget still paints while it is being counted.
        return false;
    }
};

// ---- Bar graph ----

// The red columns in row i of a graph, in graph coordinates.
std::vector<int> MarkerColumns(const QImage& image, const TKX5_Graph& graph, int i)
{
    // Only the pixel line through the middle of the row is searched, which keeps clear of the
    // bevel at the top and bottom.
    const QRect row = graph.Item(i)->geometry();
    std::vector<int> columns;
    for (int x = row.left(); x <= row.right(); ++x)
        if (image.pixelColor(x, row.center().y()) == TKX5_GraphItem::kMarker) columns.push_back(x);
    return columns;
}

TEST_F(Controls, GraphMarkersStandForTheirValues)
{
    TKX5_Graph graph(Host());
    graph.setGeometry(0, 0, 410, 90);
    graph.show();
    graph.SetMin(-10.0f);
    graph.SetMax(400.0f);
    graph.SetLength(3);
    // A new row shows the value 0 until its first value: x 10, inside the
    // one-pixel bevel.
    QImage image = Render(graph);
    // GraphMarkerX gives 10 for the value 0 at width 410, and the bevel shifts the drawn column by
    // 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MarkerColumns(image, graph, i), std::vector<int>{11}) << "row " << i;

    const float values[] = {205.0f, -10.0f, 399.5f};
    graph.Input(nullptr, 3, values);
    image = Render(graph);
    // 205 stands at 215, plus 1 for the bevel. The minimum, at 0, shows in column 1 in the same
    // way.
    EXPECT_EQ(MarkerColumns(image, graph, 0), std::vector<int>{216});
    EXPECT_EQ(MarkerColumns(image, graph, 1), std::vector<int>{1});
    // Just below Max the column lies past the area inside the bevel.
    EXPECT_EQ(MarkerColumns(image, graph, 2), std::vector<int>{});
    // The old markers were painted over, and the field is white elsewhere.
    for (int i = 0; i < 3; ++i) {
        const QRect inside = graph.Item(i)->geometry().adjusted(1, 1, -1, -1);
        // Inside the bevel just two colours may occur, so a leftover of the old marker in some
        // other shade would be found here.
        EXPECT_EQ(Bounds(image, [](QColor c) { return c != TKX5_GraphItem::kMarker && c != TKX5_GraphItem::kField; },
                         inside),
                  QRect())
            << "row " << i;
    }
    // A marker spans its row's inside from top to bottom.
    const QRect row0 = graph.Item(0)->geometry().adjusted(1, 1, -1, -1);
    // The marker is one column wide, which the 1 in the expected rectangle pins down.
    EXPECT_EQ(Bounds(image, Is(TKX5_GraphItem::kMarker), row0), QRect(216, row0.top(), 1, row0.height()));
}

TEST_F(Controls, GraphRowsFollowTheCountOfValues)
{
    TKX5_Graph graph(Host());
    graph.setGeometry(0, 0, 200, 100);
    graph.show();
    graph.SetLength(5);
    const float values[] = {10.0f, 20.0f, 30.0f};
    struct Step {
        const char* name;
        int count;
        const float* values;
        int length;
    };
    // The steps run in order on one graph, so a step that changes nothing is seen by the length of
    // 3 left from the first. A count of 0 or a null pointer leaves the rows alone, while a
    // negative count removes them, with or without values.
    const Step steps[] = {
        {"fewer values drop the last rows", 3, values, 3},
        {"count 0 changes nothing", 0, values, 3},
        {"no values change nothing", 2, nullptr, 3},
        {"a negative count removes every row", -7, values, 0},
        {"INT_MIN too", INT_MIN, nullptr, 0},
    };
    for (const Step& s : steps) {
        graph.Input(nullptr, s.count, s.values);
        EXPECT_EQ(graph.Length(), s.length) << s.name;
        // Of these steps only the first has a count of 3, and its rows must hold the first three
        // values in order.
        if (s.count == 3) {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(graph.Item(i)->Position(), values[i]);
        }
    }
    graph.SetLength(3);
    EXPECT_EQ(graph.Item(2)->geometry(), QRect(0, 66, 200, 33));
    // Lengths above kMaxLength are cut down to it, so a wild count cannot create rows without end.
    graph.SetLength(INT_MAX);
    EXPECT_EQ(graph.Length(), TKX5_Graph::kMaxLength);
    graph.SetLength(1);

    // A change of Max within 0.001 does not reach the rows; a larger one does.
    graph.Item(0)->SetMax(50.0f);
    // The row was set to 50 by hand, which shows whether the graph passes its Max on. 100.0005 is
    // only 0.0005 from the graph's 100, so the row keeps its 50; 90 differs by more and overwrites
    // it.
    graph.SetMax(100.0005f);
    EXPECT_EQ(graph.Item(0)->Max(), 50.0f);
    graph.SetMax(90.0f);
    EXPECT_EQ(graph.Item(0)->Max(), 90.0f);
}

TEST_F(Controls, GraphMarkerMovesOnlyByAThousandthOrMore)
{
    TKX5_GraphItem row(Host());
    row.setGeometry(0, 0, 102, 20);
    row.show();
    row.SetPosition(50.0f);
    row.SetPosition(50.0005f);
    EXPECT_EQ(row.Position(), 50.0f);
    // A NaN is never a thousandth or more away from the old value, as the comparison is false, so
    // the row keeps 50. The XY gauge does the opposite and stores a NaN.
    row.SetPosition(kNaN);
    EXPECT_EQ(row.Position(), 50.0f);
    // Half of the full width of 102 is 51, and the bevel adds 1.
    EXPECT_EQ(Bounds(Render(row), Is(TKX5_GraphItem::kMarker)).left(), 1 + 51);
}

TEST_F(Controls, GraphSurvivesHostileValues)
{
    struct Case {
        const char* name;
        QSize size;
        float min, max;
        std::vector<float> values;
        bool marked;  // whether any marker shows
    };
    // The huge values are limited to 200 and -1, which the bevel's offset turns into columns 201
    // and 0: past the row, and under the bevel. With Min above Max the marker still shows, at 0.75
    // of the width. 64 rows in 3 pixels get a height of 0.
    const Case cases[] = {
        // A NaN never replaces a row's value: the new rows keep showing 0.
        {"NaN values", {200, 60}, 0.0f, 100.0f, {kNaN, kNaN}, true},
        {"infinite values", {200, 60}, 0.0f, 100.0f, {kInf, -kInf}, false},
        {"huge values", {200, 60}, 0.0f, 100.0f, {3e38f, -3e38f}, false},
        {"Min equal to Max", {200, 60}, 5.0f, 5.0f, {5.0f, 6.0f}, false},
        {"Min above Max", {200, 60}, 100.0f, 0.0f, {25.0f}, true},
        {"NaN range", {200, 60}, kNaN, kNaN, {25.0f}, false},
        {"size 0", {0, 0}, 0.0f, 100.0f, {25.0f, 50.0f}, false},
        {"one pixel", {1, 1}, 0.0f, 100.0f, {25.0f}, false},
        {"rows thinner than their bevel", {200, 3}, 0.0f, 100.0f, std::vector<float>(64, 50.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKX5_Graph graph(Host());
        graph.resize(c.size);
        graph.show();
        graph.SetMin(c.min);
        graph.SetMax(c.max);
        graph.Input(nullptr, static_cast<int>(c.values.size()), c.values.data());
        EXPECT_EQ(graph.Length(), static_cast<int>(c.values.size()));
        const QImage image = Render(graph);
        EXPECT_EQ(!Bounds(image, Is(TKX5_GraphItem::kMarker)).isNull(), c.marked);
    }
}

// ---- XY gauge ----

const QColor kGreen = TKX5_GaugeXY::TypeColor(1);
// Both colours come from the control itself, so the tests search for what it really draws with.
const QColor kRed = TKX5_GaugeXY::TypeColor(2);

TEST_F(Controls, GaugeTraceDrawsEachTypeOnlyOnItsOwnSegments)
{
    TKX5_GaugeXY gauge(Host());
    gauge.setGeometry(0, 0, 550, 300);
    gauge.show();
    gauge.SetTrace(true);
    gauge.Input(nullptr, 0.1f, 0.1f, 1);
    gauge.Input(nullptr, 0.4f, 0.1f, 1);
    gauge.Input(nullptr, 0.1f, 0.5f, 2);
    gauge.Input(nullptr, 0.4f, 0.9f, 2);
    gauge.Input(nullptr, 0.9f, 0.9f, 0);

    const QImage image = Render(gauge);
    // Line ends are not pinned: the last pixel may or may not be drawn.
    EXPECT_TRUE(Near(Bounds(image, Is(kGreen)), QRect(QPoint(55, 30), QPoint(220, 30)), 1));
    // The corners are the inputs times 550 by 300: 0.1 and 0.5 give (55, 150), 0.4 and 0.9 give
    // (220, 270). The tolerance of 1 also absorbs truncation, as 0.9f is slightly below 0.9.
    EXPECT_TRUE(Near(Bounds(image, Is(kRed)), QRect(QPoint(55, 150), QPoint(220, 270)), 1));
    // No further colour may appear. A line between the strokes would widen one of the boxes above,
    // because the type changes there and nothing may join them.
    EXPECT_EQ(Bounds(image, [](QColor c) { return c != kGreen && c != kRed && c != Qt::white; }), QRect());

    // A repaint (an expose) keeps the trace.
    gauge.repaint();
    // Render paints the gauge anew, so equal images mean that the gauge keeps its trace and does
    // not depend on old pixels.
    EXPECT_EQ(Render(gauge), image);

    // A resize wipes it down to the last position, here of type 0: blank.
    gauge.resize(560, 300);
    EXPECT_EQ(Bounds(Render(gauge), [](QColor c) { return c != Qt::white; }), QRect());
}

TEST_F(Controls, GaugeDotMovesAndClearWipes)
{
    TKX5_GaugeXY gauge(Host());
    gauge.setGeometry(0, 0, 550, 300);
    gauge.show();
    gauge.Input(nullptr, 0.5f, 0.5f, 1);
    // A hundredth of 550: a dot 5 across centred on (275, 150).
    EXPECT_TRUE(Near(Bounds(Render(gauge), Is(kGreen)), QRect(273, 148, 5, 5), 1));

    // 0.2 of 550 by 300 is (110, 60), and a dot 5 across reaches 2 to each side, hence a box from
    // (108, 58).
    gauge.Input(nullptr, 0.2f, 0.2f, 2);
    QImage image = Render(gauge);
    EXPECT_EQ(Bounds(image, Is(kGreen)), QRect()) << "the old dot is painted over";
    EXPECT_TRUE(Near(Bounds(image, Is(kRed)), QRect(108, 58, 5, 5), 1));
    EXPECT_EQ(Bounds(image, [](QColor c) { return c != kRed && c != Qt::white; }), QRect());

    // In dot mode a repaint keeps the last dot too.
    gauge.resize(550, 300);
    gauge.repaint();
    // Resizing to the size it already has is no resize for Qt, so the dot must come through
    // unchanged.
    EXPECT_EQ(Render(gauge), image);

    gauge.Clear(nullptr);
    // Clear sets the type to 0 but leaves the position, which is why the inputs that follow count
    // as being at the same place.
    EXPECT_EQ(gauge.LastType(), 0);
    EXPECT_EQ(Bounds(Render(gauge), [](QColor c) { return c != Qt::white; }), QRect());
    // Type 0 at the last place is ignored; type 1 there draws the dot again.
    gauge.Input(nullptr, 0.2f, 0.2f, 0);
    EXPECT_EQ(Bounds(Render(gauge), [](QColor c) { return c != Qt::white; }), QRect());
    gauge.Input(nullptr, 0.2f, 0.2f, 1);
    EXPECT_TRUE(Near(Bounds(Render(gauge), Is(kGreen)), QRect(108, 58, 5, 5), 1));
}

TEST_F(Controls, NarrowGaugeDrawsNoDotsButStillTraces)
{
    TKX5_GaugeXY gauge(Host());
    gauge.setGeometry(0, 0, 199, 100);
    gauge.show();
    gauge.Input(nullptr, 0.5f, 0.5f, 1);
    // A hundredth of 199 truncates to a dot 1 across, and a dot that small leaves no pixel.
    EXPECT_EQ(Bounds(Render(gauge), Is(kGreen)), QRect());
    gauge.SetTrace(true);
    // The position of the dot that drew nothing was stored all the same, so the line starts from
    // it: 0.5 of 199 is 99 and 0.8 is 159.
    gauge.Input(nullptr, 0.8f, 0.5f, 1);
    EXPECT_TRUE(Near(Bounds(Render(gauge), Is(kGreen)), QRect(QPoint(99, 50), QPoint(159, 50)), 1));
}

TEST_F(Controls, GaugeSurvivesHostileValues)
{
    struct Case {
        const char* name;
        QSize size;
        bool trace;
        float x, y;
        int type;
    };
    const Case cases[] = {
        {"NaN dot", {550, 300}, false, kNaN, kNaN, 1},
        {"infinite dot", {550, 300}, false, kInf, -kInf, 2},
        {"huge dot", {550, 300}, false, 3e38f, -3e38f, 1},
        {"NaN trace", {550, 300}, true, kNaN, 0.5f, 1},
        {"infinite trace", {550, 300}, true, 0.5f, kInf, 1},
        {"huge trace", {550, 300}, true, -3e38f, 3e38f, 1},
        {"odd types", {550, 300}, true, 0.7f, 0.7f, INT_MIN},
        {"size 0", {0, 0}, true, 0.5f, 0.5f, 1},
        {"size 0 dot", {0, 0}, false, 0.5f, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKX5_GaugeXY gauge(Host());
        gauge.resize(c.size);
        gauge.show();
        gauge.SetTrace(c.trace);
        gauge.Input(nullptr, 0.5f, 0.5f, c.type);
        // The bad position comes between two good ones, so in trace mode a line has to be worked
        // out both into it and out of it.
        gauge.Input(nullptr, c.x, c.y, c.type);
        gauge.Input(nullptr, 0.25f, 0.25f, c.type);
        // The same place again with another type, so the input is not skipped as a repeat, and a
        // type without a colour of its own is tried.
        gauge.Input(nullptr, c.x, c.y, INT_MAX);
        gauge.Clear(nullptr);
        // Growing by a pixel takes even the gauge of size 0 through the resize path, and the final
        // Render paints what is left. The test passes by getting to the end.
        gauge.resize(c.size + QSize(1, 1));
        Render(gauge);
    }
}

// ---- Target gauge ----

const QColor kRing(255, 0, 0);

TEST_F(Controls, TargetRingLiesOnItsBox)
{
    struct Case {
        const char* name;
        TargetGaugeShapeType shape;
        int lineWidth, position;
        bool contract;
    };
    const Case cases[] = {
        {"circle, full", tgst_Circle, 4, 0, true},
        {"circle, half held", tgst_Circle, 4, 50, true},
        {"circle, a quarter grown", tgst_Circle, 4, 25, false},
        {"rectangle, three quarters held", tgst_Rectangle, 4, 75, true},
        {"thin rectangle", tgst_Rectangle, 1, 40, true},
        {"width 0 is a thin line", tgst_Circle, 0, 40, true},
        {"thick circle", tgst_Circle, 9, 20, true},
        {"done: a point", tgst_Circle, 4, 100, true},
        {"done: a point of a rectangle", tgst_Rectangle, 6, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKX5_TargetGauge gauge(Host());
        gauge.setGeometry(0, 0, 204, 180);
        gauge.show();
        gauge.SetShape(c.shape);
        gauge.SetLineWidth(c.lineWidth);
        gauge.SetContract(c.contract);
        gauge.SetPosition(c.position);
        // The expected box comes from the control's own geometry, whose numbers
        // ControlGeometryTest checks. What is tested here is that the pen follows it. Half held in
        // 204 by 180, the ring runs from (51, 45) to (153, 135).
        const TKX5_TargetGeometry g = gauge.Geometry();
        const TKX5_Box ring = g.Ring();
        // The pen is centred on the outline, whose last column is Right - 1.
        const QRect outline(QPoint(ring.Left, ring.Top),
                            QPoint(std::max(ring.Left, ring.Right - 1), std::max(ring.Top, ring.Bottom - 1)));
        // Half the pen lies outside the outline, rounded up: 2 for a width of 4 and 5 for a width
        // of 9. Width 0 is drawn one pixel wide and is allowed 1.
        const int half = (std::max(c.lineWidth, 1) + 1) / 2;
        EXPECT_TRUE(Near(Bounds(Render(gauge), Is(kRing)), outline, half));
    }
}

TEST_F(Controls, TargetOutlineFillsTheGauge)
{
    TKX5_TargetGauge gauge(Host());
    gauge.setGeometry(0, 0, 105, 113);
    gauge.show();
    gauge.SetPosition(100);  // no ring over the cross
    gauge.SetContract(true);
    gauge.SetColor(0x00FF0000);  // blue, as $00BBGGRR
    // With Contract on and the position at 100 the factor is 0, so the ring shrinks to a point at
    // the centre and leaves the black outline and cross free to measure.
    const QImage image = Render(gauge);
    EXPECT_EQ(image.pixelColor(3, 3), QColor(0, 0, 255)) << "the background is the gauge's colour";
    // Target box (0, 0, 104, 112): its outline and the cross reach columns
    // 0..103 and rows 0..111; the odd last column and row stay background.
    EXPECT_TRUE(Near(Bounds(image, Is(Qt::black)), QRect(0, 0, 104, 113), 1));
    // The target uses twice 105 / 2, or 104 columns, which leaves column 104 to the background.
    EXPECT_EQ(image.pixelColor(104, 5), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(52, 2), QColor(Qt::black)) << "the vertical line through the centre";
}

TEST_F(Controls, TargetAutoHideFollowsThePosition)
{
    TKX5_TargetGauge gauge(Host());
    gauge.setGeometry(0, 0, 100, 100);
    gauge.show();
    struct Step {
        const char* name;
        std::function<void()> change;
        bool visible;
    };
    // The steps share one gauge and build on each other: 101 hides it in the range 0..100, and
    // raising Max to 200 brings the same position back inside. Turning AutoHide off does not show
    // the gauge again, so whoever does that has to show it.
    const Step steps[] = {
        {"AutoHide off leaves it shown", [&] { gauge.SetPosition(-1); }, true},
        {"turning AutoHide on applies it at once", [&] { gauge.SetAutoHide(true); }, false},
        {"0 shows", [&] { gauge.SetPosition(0); }, true},
        {"100 shows", [&] { gauge.SetPosition(100); }, true},
        {"101 hides", [&] { gauge.SetPosition(101); }, false},
        {"a wider range shows it", [&] { gauge.SetMax(200); }, true},
        {"Min above Max always hides", [&] { gauge.SetMin(300); }, false},
        {"turning AutoHide off leaves it hidden", [&] { gauge.SetAutoHide(false); }, false},
        {"and positions no longer matter", [&] { gauge.SetPosition(250); }, false},
    };
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(gauge.isVisible(), s.visible) << s.name;
    }
}

TEST_F(Controls, TargetPropertiesAndPicture)
{
    TKX5_TargetGauge gauge(Host());
    gauge.setGeometry(0, 0, 60, 40);
    gauge.show();
    gauge.SetLineWidth(-3);
    // Negative widths are stored as 0, which is drawn as a thin line.
    EXPECT_EQ(gauge.LineWidth(), 0);

    const std::string missing = (test::CaseDir() / "no-such.bmp").string();
    gauge.SetColor(0x0000FF00);
    gauge.SetPicture(missing);
    // A file that cannot be loaded leaves no name behind, so Picture() tells whether a picture is
    // in use.
    EXPECT_EQ(gauge.Picture(), "");
    EXPECT_EQ(Render(gauge).pixelColor(2, 2), QColor(0, 255, 0));

    const std::string file = (test::CaseDir() / "back.bmp").string();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString(file), "BMP"));
    gauge.SetPicture(file);
    EXPECT_EQ(gauge.Picture(), file);
    EXPECT_EQ(Render(gauge).pixelColor(2, 2), QColor(0, 0, 200)) << "stretched over the whole gauge";
    gauge.SetPicture("");
    // The green set before the picture is back, so a picture covers the colour without replacing
    // it.
    EXPECT_EQ(Render(gauge).pixelColor(2, 2), QColor(0, 255, 0));

    int clicks = 0;
    gauge.SetOnClick([&] { ++clicks; });
    QTest::mouseClick(&gauge, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
}

TEST_F(Controls, TargetSurvivesHostileValues)
{
    struct Case {
        const char* name;
        QSize size;
        int min, max, position, lineWidth;
    };
    const Case cases[] = {
        {"whole int range", {100, 100}, INT_MIN, INT_MAX, 0, 4},
        {"Min = Max = INT_MAX", {100, 100}, INT_MAX, INT_MAX, INT_MAX, 4},
        {"Position far outside", {100, 100}, 0, 100, INT_MIN, 4},
        {"Min above Max", {100, 100}, 100, 0, 50, 4},
        {"huge line", {100, 100}, 0, 100, 50, INT_MAX},
        {"size 0", {0, 0}, 0, 100, 50, 4},
        {"one pixel", {1, 1}, 0, 100, 50, 4},
    };
    // Properties are set one at a time, so the gauge passes through mixed states too: with Min at
    // INT_MAX and Max not yet set, the range is reversed for a moment. Each setter has to cope
    // with whatever the others hold at that time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKX5_TargetGauge gauge(Host());
        gauge.resize(c.size);
        gauge.show();
        gauge.SetLineWidth(c.lineWidth);
        gauge.SetMin(c.min);
        gauge.SetMax(c.max);
        gauge.SetPosition(c.position);
        gauge.SetContract(true);
        gauge.SetCaptions({"", "Touch and Hold."});
        Render(gauge);
    }
}

// ---- Captions of buttons, panels and gauges ----

// The boxes that the caption layout gives, in the widget's font.
std::vector<QRect> CaptionBoxes(const QWidget& w, const std::vector<std::string>& lines)
{
    // Text widths depend on the fonts installed, so the boxes are computed with the widget's own
    // metrics and not written down as numbers. The layout uses the same metrics through
    // MeasureWith, which is why the font has to be set before this is called.
    std::vector<QRect> boxes;
    const QFontMetrics m(w.font());
    for (const TKX5_CaptionLine& l : CaptionLayout(lines, w.width(), w.height(), MeasureWith(m)))
        boxes.emplace_back(l.Left, l.Top, m.horizontalAdvance(QString::fromStdString(l.Text)), m.height());
    return boxes;
}

// Draws the captions in pure blue, which sets them apart from the control's frame and background,
// and looks for that blue in the computed boxes. The role names the palette entry that the control
// takes its text colour from: ButtonText for a button, WindowText for the others.
template <class Control>
void ExpectCaptionsInTheirBoxes(Control& control, QPalette::ColorRole role, const std::vector<std::string>& lines)
{
    QPalette p = control.palette();
    p.setColor(role, QColor(0, 0, 255));
    control.setPalette(p);
    control.SetCaptions(lines);
    const QImage image = Render(control);
    QRect all;
    for (const QRect& box : CaptionBoxes(control, lines)) {
        // Narrow boxes, such as the single space that stands for an empty line, are not searched
        // for ink. They still count towards the whole block below.
        if (box.width() > 8) {
            const QRect ink = Bounds(image, Bluish, box);
            EXPECT_FALSE(ink.isNull()) << "a line is drawn in its box";
        }
        all |= box;
    }
    // One pixel around the block is allowed for anti-aliased edges. QRect::contains is false for
    // an empty rectangle, so a control that drew no text at all fails here too.
    EXPECT_TRUE(all.adjusted(-1, -1, 1, 1).contains(Bounds(image, Bluish))) << "and nothing outside the block";
}

TEST_F(Controls, CaptionsLandInTheirLayoutBoxes)
{
    {
        TKX5_Button button(Host());
        button.setGeometry(0, 0, 81, 137);
        button.show();
        ExpectCaptionsInTheirBoxes(button, QPalette::ButtonText, {"Clear", "Monitor"});
    }
    {
        TKX5_Panel panel(Host());
        panel.setGeometry(0, 0, 305, 113);
        panel.show();
        ExpectCaptionsInTheirBoxes(panel, QPalette::WindowText, {"", "Searching", "for"});
    }
    {
        TKX5_TargetGauge gauge(Host());
        gauge.setGeometry(0, 0, 204, 204);
        gauge.show();
        QFont f = gauge.font();
        f.setPixelSize(16);
        f.setBold(true);
        gauge.setFont(f);
        ExpectCaptionsInTheirBoxes(gauge, QPalette::WindowText, {"To Cancel:", "Touch and Hold Here", "or Press ESC"});
    }
}

TEST_F(Controls, CaptionsRepaintOnEveryChangeAndCopyWhatTheyAreGiven)
{
    TKX5_Panel panel(Host());
    panel.setGeometry(0, 0, 305, 113);
    panel.show();
    // Qt paints a window only once it is exposed, so counting before that could miss the repaint.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Host()));
    PaintCounter paints(&panel);
    QApplication::processEvents();
    // Paints still pending from showing the panel were handled just above. Starting from 0 here
    // leaves just those that the change causes.
    paints.count = 0;
    panel.Captions().Add("Searching");
    QApplication::processEvents();
    EXPECT_GE(paints.count, 1) << "a line added in place repaints at once";

    TKX5_Captions mine{"Driver", "Present"};
    // The panel copies the list, so the line added to mine afterwards must not reach it. A null
    // pointer, further down, empties the captions.
    panel.SetCaptions(&mine);
    mine.Add("later");
    EXPECT_EQ(panel.Captions().Lines(), (std::vector<std::string>{"Driver", "Present"}));
    paints.count = 0;
    panel.SetCaptions(nullptr);
    QApplication::processEvents();
    EXPECT_EQ(panel.Captions().Count(), 0);
    EXPECT_GE(paints.count, 1);

    TKX5_Button button(Host());
    button.SetCaptions(&mine);
    // By now mine holds "later" as well, hence 3 lines.
    EXPECT_EQ(button.Captions().Count(), 3);
    button.SetCaptions(nullptr);
    EXPECT_EQ(button.Captions().Count(), 0);
    // Without focus on click, pressing the button leaves the keyboard focus where it was.
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

TEST_F(Controls, CaptionControlsWithoutRoomDrawNothingAndLast)
{
    const std::vector<std::string> lines{"", "a line far wider than any control here", "x"};
    for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(3, 200), QSize(200, 3)}) {
        // Packs both sides into one number for the failure message: 3 by 200 reads 3200, and 200
        // by 3 reads 200003.
        SCOPED_TRACE(size.width() * 1000 + size.height());
        TKX5_Button button(Host());
        TKX5_Panel panel(Host());
        for (QWidget* w : {static_cast<QWidget*>(&button), static_cast<QWidget*>(&panel)}) {
            w->resize(size);
            w->show();
        }
        button.SetCaptions(lines);
        panel.SetCaptions(lines);
        // The image must have exactly the control's size, so captions far wider than the control
        // may not stretch it, and size 0 gives an empty image.
        EXPECT_EQ(Render(button).size(), size);
        EXPECT_EQ(Render(panel).size(), size);
    }
}

TEST_F(Controls, PanelTakesItsColoursAsBlueGreenRed)
{
    TKX5_Panel panel(Host());
    panel.setGeometry(0, 0, 50, 30);
    panel.show();
    panel.SetColor(0x000000FF);
    // The lowest byte is red, so 0xFF is pure red and not blue. The pixel is taken from the
    // middle, clear of the panel's edges.
    EXPECT_EQ(Render(panel).pixelColor(25, 15), QColor(255, 0, 0));
    EXPECT_EQ(panel.Color(), 0x000000FFu);
}

// ---- Ruler ----

TEST_F(Controls, RulerLabelsLandInTheirBoxes)
{
    struct Case {
        int width, min, max;
        bool signs;
    };
    for (const Case c : {Case{652, 0, 10, false}, Case{510, -5, 5, true}}) {
        SCOPED_TRACE(c.width);
        TKX5_Ruler ruler(Host());
        QFont f = ruler.font();
        f.setPixelSize(11);
        f.setItalic(true);
        ruler.setFont(f);
        ruler.setGeometry(0, 0, c.width, 25);
        ruler.show();
        ruler.SetMin(c.min);
        ruler.SetMax(c.max);
        ruler.SetShowPlus(c.signs);
        ruler.SetShowMinus(c.signs);
        ruler.SetEndSize(0.2f);
        const QImage image = Render(ruler);
        const QFontMetrics m(ruler.font());
        // Computed with the same scale, size and font metrics as the control, so these boxes are
        // where the drawn labels belong.
        const auto labels = RulerLabels({c.min, c.max, c.signs, c.signs, 0.2f}, c.width, 25, MeasureWith(m));
        ASSERT_EQ(labels.size(), 11u);
        int inked = 0;
        for (const TKX5_RulerLabel& l : labels) {
            // Italic glyphs lean a pixel or two past their advance.
            const QRect box(l.Left - 2, l.Top, m.horizontalAdvance(QString::fromStdString(l.Text)) + 4, m.height());
            const QRect ink = Bounds(image, Dark, box);
            EXPECT_FALSE(ink.isNull()) << l.Text;
            inked += ink.isNull() ? 0 : 1;
            // The ink is compared by its horizontal centre and not by its edges, since glyphs
            // rarely fill their advance. Two pixels cover that and the lean of the italics.
            EXPECT_NEAR(ink.center().x(), l.CentreX, 2) << l.Text;
        }
        EXPECT_EQ(inked, 11);
    }
}

TEST_F(Controls, RulerSurvivesHostileScales)
{
    struct Case {
        const char* name;
        QSize size;
        int min, max;
        float endSize;
    };
    const Case cases[] = {
        {"whole int range", {652, 25}, INT_MIN, INT_MAX, 0.2f},
        {"downwards", {652, 25}, INT_MAX, INT_MIN, 0.2f},
        {"NaN end size", {652, 25}, 0, 10, kNaN},
        {"size 0", {0, 0}, 0, 10, 0.2f},
        {"one pixel", {1, 1}, -5, 5, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKX5_Ruler ruler(Host());
        ruler.resize(c.size);
        ruler.show();
        ruler.SetMin(c.min);
        ruler.SetMax(c.max);
        ruler.SetShowPlus(true);
        ruler.SetShowMinus(true);
        ruler.SetEndSize(c.endSize);
        // These two checks also catch a NaN that was stored as it came, because a NaN fails both
        // comparisons.
        EXPECT_GE(ruler.EndSize(), 0.0f);
        EXPECT_LE(ruler.EndSize(), 1.0f);
        Render(ruler);
    }
}

}  // namespace
}  // namespace tavrel
