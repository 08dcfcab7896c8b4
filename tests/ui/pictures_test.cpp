// The pictures of the main window: their sizes, their borders that must blend
// with the window face, the colours of their words and drawings, and the
// window icon's transparency.
#include "ui/pictures.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ormeau::ui {
namespace {

// Compared bit for bit with border pixels, and with tolerance 0 where plain face pixels are
// counted, so a painter that fills with (193,192,192) fails the border test.
const QColor kGrey(192, 192, 192);
const QColor kBlack(0, 0, 0);

// Compares channel by channel and ignores alpha. With tolerance 6 the ink (0,156,0) accepts
// (6,150,6) but rejects (7,156,0), although the second lies closer overall.
bool Near(QRgb pixel, const QColor& color, int tolerance) {
    return std::abs(qRed(pixel) - color.red()) <= tolerance &&
           std::abs(qGreen(pixel) - color.green()) <= tolerance &&
           std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

int CountNear(const QImage& image, const QColor& color, int tolerance, QRect area = {}) {
    // A default QRect is null and stands for the whole image. QRect's bottom() and right() are the
    // last row and column inside it, hence the <= in the loops. A caller's own area must lie
    // within the image, because QImage::pixel gives no usable value outside it.
    if (area.isNull()) area = image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (Near(image.pixel(x, y), color, tolerance)) ++count;
        }
    }
    return count;
}

// Formatted by snprintf: GCC 12 at -O3 takes a chain of std::string
// concatenations here for an overlapping memcpy (a false -Wrestrict).
std::string Describe(QRgb pixel) {
    // The longest text, "(255,255,255,255)", takes 17 characters and the terminator, so 32 bytes
    // cannot truncate it.
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", qRed(pixel), qGreen(pixel), qBlue(pixel),
                  qAlpha(pixel));
    return text;
}

std::string NameOf(Picture which) {
    return std::string(PictureName(which));
}

// What one picture must show.
struct Case {
    Picture which;
    QSize size;
    QColor background;           // of the border ring (the banner's upper rows)
    std::vector<QColor> inks;    // each drawn in at least kMinInkPixels pixels
    std::vector<QColor> absent;  // none of these anywhere
};

constexpr int kMinInkPixels = 20;
constexpr int kInkTolerance = 6;

// The rows must stand in the order of AllPictures(), since TableCoversEveryPictureOnce compares
// the two index by index. The vector is built on the first call and lives until the program ends,
// so references into it stay valid throughout the tests.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {Picture::Toolbox, {51, 42}, kGrey, {}, {}},
        {Picture::StatusLoaded, {160, 18}, kGrey, {QColor(0, 156, 0)}, {QColor(255, 0, 0)}},
        {Picture::StatusEmpty, {160, 18}, kGrey, {QColor(255, 0, 0)}, {QColor(0, 156, 0)}},
        {Picture::WindowsFlag, {24, 21}, kBlack, {}, {}},
        {Picture::ApacheBanner, {213, 60}, kGrey, {}, {}},
        {Picture::FaceLoadHosts, {164, 25}, kGrey, {QColor(244, 122, 0)}, {}},
        {Picture::FaceEmptyHosts, {149, 25}, kGrey, {QColor(0, 132, 132)}, {}},
        {Picture::FaceAdd, {60, 14}, kGrey, {QColor(0, 0, 255), Qt::white}, {}},
        {Picture::FaceSave, {100, 16}, kGrey, {QColor(0, 128, 0), Qt::white}, {}},
        {Picture::FaceQuit, {80, 16}, kGrey, {QColor(128, 0, 0), Qt::white}, {}},
        {Picture::FaceLaunchApache, {173, 32}, kGrey, {QColor(132, 0, 132)}, {}},
        {Picture::FaceViewConfig, {159, 32}, kGrey, {QColor(132, 0, 132)}, {}},
        {Picture::FaceGenerate, {214, 32}, kGrey, {QColor(132, 0, 132)}, {}},
    };
    return cases;
}

TEST(PicturesTest, TableCoversEveryPictureOnce) {
    // Has to be an ASSERT: the loop below indexes both lists with the same i, and a shorter table
    // would be read past its end.
    ASSERT_EQ(Cases().size(), AllPictures().size());
    for (std::size_t i = 0; i < AllPictures().size(); ++i) {
        EXPECT_EQ(Cases()[i].which, AllPictures()[i]) << i;
    }
}

TEST(PicturesTest, NamesAreDistinctFileNames) {
    std::vector<std::string> seen;
    for (const Picture which : AllPictures()) {
        const std::string name = NameOf(which);
        EXPECT_FALSE(name.empty());
        // npos means no character outside the set was found, so capitals, digits, dots and slashes
        // all fail. An empty name would pass this check too, which is why it is tested separately
        // above.
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << name;
        for (const std::string& other : seen) EXPECT_NE(name, other);
        seen.push_back(name);
    }
}

TEST(PicturesTest, SizeMatches) {
    for (const Case& c : Cases()) {
        // The size is stated by PictureSize and again by the painted image; holding both to the
        // table keeps them from drifting apart.
        EXPECT_EQ(PictureSize(c.which), c.size) << NameOf(c.which);
        EXPECT_EQ(PaintPicture(c.which).size(), c.size) << NameOf(c.which);
    }
}

TEST(PicturesTest, IsOpaque) {
    for (const Case& c : Cases()) {
        const QImage image = PaintPicture(c.which);
        int translucent = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) != 255) ++translucent;
            }
        }
        EXPECT_EQ(translucent, 0) << NameOf(c.which);
    }
}

// Every pixel of the outermost ring is the background, so nothing drawn runs
// into the edge and the picture blends with what is around it.
TEST(PicturesTest, BorderIsBackground) {
    for (const Case& c : Cases()) {
        const QImage image = PaintPicture(c.which);
        const int w = image.width();
        const int h = image.height();
        // The expected colour depends on the row only for the banner, whose side columns change
        // from grey to black at kApacheBannerBlackFromRow.
        auto expected = [&](int y) {
            if (c.which == Picture::ApacheBanner && y >= kApacheBannerBlackFromRow) return kBlack;
            return c.background;
        };
        std::vector<QPoint> ring;
        // Whole top and bottom rows first, then the side columns without their end rows, so no
        // corner is listed twice and none is counted twice in `wrong`. A 51 by 42 picture gives
        // 102 + 80 = 182 points.
        for (int x = 0; x < w; ++x) ring.insert(ring.end(), {QPoint(x, 0), QPoint(x, h - 1)});
        for (int y = 1; y < h - 1; ++y) ring.insert(ring.end(), {QPoint(0, y), QPoint(w - 1, y)});
        int wrong = 0;
        for (const QPoint& at : ring) {
            const QRgb pixel = image.pixel(at);
            // QColor::rgb() carries alpha 255, so a border pixel of the right colour that is not
            // fully opaque is wrong as well.
            if (pixel != expected(at.y()).rgb()) {
                // Only the first three wrong pixels are printed, but the increment runs for each
                // one, so the check after the loop still reports the full count.
                if (++wrong <= 3) {
                    ADD_FAILURE() << NameOf(c.which) << " border pixel (" << at.x() << "," << at.y()
                                  << ") is " << Describe(pixel);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << NameOf(c.which);
    }
}

TEST(PicturesTest, InksAppearAndOthersDoNot) {
    for (const Case& c : Cases()) {
        const QImage image = PaintPicture(c.which);
        for (const QColor& ink : c.inks) {
            EXPECT_GE(CountNear(image, ink, kInkTolerance), kMinInkPixels)
                << NameOf(c.which) << " lacks " << Describe(ink.rgb());
        }
        for (const QColor& other : c.absent) {
            EXPECT_EQ(CountNear(image, other, kInkTolerance), 0)
                << NameOf(c.which) << " shows " << Describe(other.rgb());
        }
    }
}

// Pictures with drawings beside words: the drawing adds colours of its own,
// more than a plain word on the face would have.
TEST(PicturesTest, DrawingsAreNotBlank) {
    for (const Picture which :
         {Picture::Toolbox, Picture::FaceLoadHosts, Picture::FaceEmptyHosts,
          Picture::FaceLaunchApache, Picture::FaceViewConfig, Picture::FaceGenerate}) {
        const QImage image = PaintPicture(which);
        // The drawing sits in the first 32 columns, before any word.
        const QRect drawing(1, 1, std::min(30, image.width() - 2), image.height() - 2);
        // Tolerance 0 counts only the exact face colour as plain; a blended edge pixel already
        // counts as drawing. For a 164 by 25 face the area is 30 by 23 = 690 pixels, and 690 * 3 /
        // 4 = 517, so at least 174 of them must differ from the face.
        const int plain = CountNear(image, kGrey, 0, drawing);
        EXPECT_LT(plain, drawing.width() * drawing.height() * 3 / 4) << NameOf(which);
    }
}

TEST(PicturesTest, ApacheBannerIsGreyAboveAndBlackBelow) {
    const QImage image = PaintPicture(Picture::ApacheBanner);
    // The loops below read column 212 and rows up to 59, so a smaller image must stop the test
    // here.
    ASSERT_EQ(image.size(), QSize(213, 60));
    EXPECT_EQ(image.pixel(0, 30), kGrey.rgb());
    EXPECT_EQ(image.pixel(212, 30), kGrey.rgb());
    // Row 31 is written out instead of taken from kApacheBannerBlackFromRow. The border test
    // follows that constant, so moving it together with the painter would pass there and fail
    // here.
    for (int y = 31; y < 60; ++y) {
        EXPECT_EQ(image.pixel(0, y), kBlack.rgb()) << "row " << y;
        EXPECT_EQ(image.pixel(212, y), kBlack.rgb()) << "row " << y;
    }
}

// Counts the pixels in `area` for which `test` holds.
int CountWhere(const QImage& image, QRect area, const std::function<bool(QRgb)>& test) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (test(image.pixel(x, y))) ++count;
        }
    }
    return count;
}

bool Bluish(QRgb c) {
    return qBlue(c) > 150 && qRed(c) < 120 && qGreen(c) < 160;
}
// These colour classes are not exclusive: (210,95,50) is both Orangish and Reddish, and
// (100,0,200) is both Bluish and Purplish. Counts from different classes must therefore not be
// added up. Alpha is not looked at.
bool Orangish(QRgb c) {
    return qRed(c) > 200 && qGreen(c) > 80 && qGreen(c) < 200 && qBlue(c) < 80;
}
bool Reddish(QRgb c) {
    return qRed(c) > 180 && qGreen(c) < 110 && qBlue(c) < 90;
}
bool Greenish(QRgb c) {
    return qGreen(c) > 140 && qRed(c) < 120 && qBlue(c) < 100;
}
bool Yellowish(QRgb c) {
    return qRed(c) > 200 && qGreen(c) > 170 && qBlue(c) < 90;
}
bool Purplish(QRgb c) {
    return qRed(c) > 80 && qBlue(c) > 80 && qGreen(c) < 60;
}

TEST(PicturesTest, ApacheBannerShadesFeatherAndWord) {
    const QImage image = PaintPicture(Picture::ApacheBanner);
    const QRect upper(0, 0, 213, 31);
    const QRect lower(0, 31, 213, 29);
    EXPECT_GT(CountWhere(image, upper, Yellowish), 15);
    EXPECT_GT(CountWhere(image, upper, Reddish), 15);
    EXPECT_GT(CountWhere(image, upper, Purplish), 15);
    // The word runs from blue on its left to orange on its right.
    const QRect lowerLeft(0, 31, 106, 29);
    // Column 106, the middle of 213, belongs to neither half: the left one covers 0 to 105 and
    // this one 107 to 212. The zero counts below let not a single bluish pixel into this half, nor
    // an orangish one into the other.
    const QRect lowerRight(107, 31, 106, 29);
    EXPECT_GT(CountWhere(image, lowerLeft, Bluish), 30);
    EXPECT_EQ(CountWhere(image, lowerRight, Bluish), 0);
    EXPECT_GT(CountWhere(image, lowerRight, Orangish), 30);
    EXPECT_EQ(CountWhere(image, lowerLeft, Orangish), 0);
    EXPECT_GT(CountWhere(image, lower, Purplish), 30);
}

// The centre of the pixels for which `test` holds, and how many there are.
std::pair<QPointF, int> Centroid(const QImage& image, bool (*test)(QRgb)) {
    QPointF sum;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (test(image.pixel(x, y))) {
                sum += QPointF(x, y);
                ++count;
            }
        }
    }
    // With no matching pixel this returns (0,0) and a count of 0 instead of dividing by zero, so
    // the point means something only when the count is positive.
    return {count ? sum / count : sum, count};
}

TEST(PicturesTest, WindowsFlagPanesSitInTheirQuarters) {
    const QImage image = PaintPicture(Picture::WindowsFlag);
    // Unlike some of the other colour classes, these four cannot overlap, so no pixel pulls on two
    // centres. Reddish and Yellowish, for example, part at green below 110 and above 170.
    const auto [red, reds] = Centroid(image, Reddish);
    const auto [green, greens] = Centroid(image, Greenish);
    const auto [blue, blues] = Centroid(image, Bluish);
    const auto [yellow, yellows] = Centroid(image, Yellowish);
    // An EXPECT lets the test go on, so a missing colour fails here and its centre of (0,0) may
    // then fail position checks below as well.
    for (const int count : {reds, greens, blues, yellows}) EXPECT_GT(count, 20);
    // Red top left, green top right, blue bottom left, yellow bottom right.
    EXPECT_LT(red.x(), green.x());
    EXPECT_LT(blue.x(), yellow.x());
    EXPECT_LT(red.y(), blue.y());
    EXPECT_LT(green.y(), yellow.y());
    // Dividing by 2.0 keeps the half row: the flag is 21 high, so the middle is 10.5 and not 10.
    EXPECT_LT(red.y(), image.height() / 2.0);
    EXPECT_LT(green.y(), image.height() / 2.0);
    EXPECT_GT(blue.y(), image.height() / 2.0);
    EXPECT_GT(yellow.y(), image.height() / 2.0);
    EXPECT_GT(green.x(), image.width() / 2.0);
    EXPECT_GT(yellow.x(), image.width() / 2.0);
}

TEST(PicturesTest, WindowIconIsTransparentAroundTwoComputers) {
    for (const int side : {32, 16}) {
        const QImage image = PaintWindowIconImage(side);
        ASSERT_EQ(image.size(), QSize(side, side));
        ASSERT_TRUE(image.hasAlphaChannel());
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(side - 1, 0), QPoint(0, side - 1), QPoint(side - 1, side - 1)}) {
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0)
                << side << " corner " << corner.x() << "," << corner.y();
        }
        const QRect all = image.rect();
        const int opaque = CountWhere(image, all, [](QRgb c) { return qAlpha(c) == 255; });
        // Bounds on the fully opaque pixels catch both a nearly empty icon and a filled square.
        // For side 32 the count must lie between 103 and 767, for side 16 between 26 and 191.
        // Half-transparent edge pixels are not counted.
        EXPECT_GT(opaque, side * side / 10) << side;
        EXPECT_LT(opaque, side * side * 3 / 4) << side;
        if (side == 32) {
            auto white = [](QRgb c) {
                return qAlpha(c) == 255 && qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245;
            };
            auto black = [](QRgb c) {
                return qAlpha(c) > 200 && qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40;
            };
            // The red ranges of black (below 40), grey (101 to 229) and white (above 245) leave
            // gaps, so no pixel counts for two of them. The differences below 16 keep tinted
            // colours out of the grey.
            auto grey = [](QRgb c) {
                return qAlpha(c) == 255 && qRed(c) > 100 && qRed(c) < 230 &&
                       std::abs(qRed(c) - qBlue(c)) < 16 && std::abs(qRed(c) - qGreen(c)) < 16;
            };
            // Each computer has its own white screen: one in each half.
            EXPECT_GT(CountWhere(image, QRect(0, 0, 32, 16), white), 4);
            EXPECT_GT(CountWhere(image, QRect(0, 16, 32, 16), white), 4);
            EXPECT_GT(CountWhere(image, all, black), 8);
            EXPECT_GT(CountWhere(image, all, grey), 80);
        }
    }
}

TEST(PicturesTest, WindowIconCarriesBothSizes) {
    const QIcon icon = WindowIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    // QIcon::pixmap may return something smaller than asked but does not scale up, so the size
    // check below fails if the 32 pixel image is not there. The corner check then shows that
    // transparency survives the trip through QIcon and QPixmap.
    const QImage big = icon.pixmap(QSize(32, 32)).toImage();
    EXPECT_EQ(big.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(big.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace ormeau::ui

int main(int argc, char** argv) {
    // Must come before the QGuiApplication, which picks its platform plugin while it is
    // constructed. The offscreen plugin lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QPixmap and font drawing need a live QGuiApplication, so it is created before the tests run
    // and stays in scope until they have finished.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
