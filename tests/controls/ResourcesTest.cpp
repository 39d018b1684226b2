/*
 * Opens the linked-in pictures by the paths the resource functions give and checks their format,
 * size and a few telling pixels. The raw bytes are read for facts about the file, and the decoded
 * image for what is seen.
 */
#include "resources/Resources.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <string>

namespace sarnel {
namespace {

// Linking alone must make the pictures available: nobody calls an initialiser.
TEST(ResourcesTest, LampPicturesAreSixteenColourLampsOnATransparentPanel) {
    for (const char* colour : {"RED", "GREEN", "BLUE", "YELLOW", "PURPLE", "BULB"})
        for (const char* state : {"ON", "OFF"}) {
            const std::string name = std::string("LED") + colour + state;
            SCOPED_TRACE(name);
            QFile file(LampPicturePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bmp = file.readAll();
            // BITMAPINFOHEADER: 4 bits per pixel, uncompressed.
            ASSERT_GE(bmp.size(), 54);
            // The file header takes 14 bytes, so the depth, 14 bytes into the info header, is at
            // byte 28 and the compression at byte 30. Both are little-endian, so the low byte
            // comes first.
            EXPECT_EQ(bmp[28], 4);
            EXPECT_EQ(bmp[30], 0);

            const QImage image = QImage::fromData(bmp, "BMP");
            ASSERT_EQ(image.size(), QSize(15, 15));
            // The bottom left pixel sets the transparent colour the other corners are compared
            // with.
            const QRgb transparent = image.pixel(0, 14);
            // The corners are panel, the lamp's middle is not: the control paints it.
            for (QPoint corner : {QPoint(0, 0), QPoint(14, 0), QPoint(14, 14)})
                EXPECT_EQ(image.pixel(corner), transparent);
            EXPECT_NE(image.pixel(7, 7), transparent);
        }
}

TEST(ResourcesTest, LitAndUnlitPicturesDiffer) {
    for (const char* colour : {"RED", "GREEN", "BLUE", "YELLOW", "PURPLE", "BULB"}) {
        SCOPED_TRACE(colour);
        const QImage on(LampPicturePath(std::string("LED") + colour + "ON"));
        const QImage off(LampPicturePath(std::string("LED") + colour + "OFF"));
        ASSERT_FALSE(on.isNull());
        ASSERT_FALSE(off.isNull());
        // Grey values make one brightness test serve all the colours.
        EXPECT_GT(qGray(on.pixel(7, 7)), qGray(off.pixel(7, 7)));
    }
}

TEST(ResourcesTest, WiringPictureIsA24BitPicture) {
    QFile file(WiringPicturePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bmp = file.readAll();
    // A row takes 512 * 3 = 1536 bytes, already a multiple of 4, so no padding is added and the
    // size is 54 + 589824 = 589878.
    EXPECT_EQ(bmp.size(), 54 + 512 * 384 * 3);
    ASSERT_GE(bmp.size(), 54);
    EXPECT_EQ(bmp[28], 24);
    EXPECT_EQ(QImage::fromData(bmp, "BMP").size(), QSize(512, 384));
}

} // namespace
} // namespace sarnel
