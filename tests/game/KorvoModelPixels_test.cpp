// A model built by contentc's model kind draws in korvo: a red quad shown by a text world's prop node before
// the default camera reads back red, run in this process on the GL test display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "KorvoProcess.h"
#include "KorvoScreenRead.h"
#include "KorvoWorldVariant.h"
#include "support/DisplaySkip.h"

TEST(KorvoModelPixels, AModelKindsQuadShowsItsColourBeforeTheCamera)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-modelpixels");
    ASSERT_TRUE(temp.Made());
    const std::string packages = temp.Path() + "/packages";
    std::filesystem::create_directories(packages);
    std::ofstream(temp.Path() + "/redquad.model")
        << "material mat_redquad shader=colour\n"
           "model quad size=50,50 material=mat_redquad colour=FFFF0000\n";
    const std::string command = std::string(CONTENTC_BINARY) + " model '" + temp.Path() +
                                "/redquad.model' redquad '" + packages + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(BuildKorvoWorldVariant(temp.Path(), "modelpixels",
                                       "sector World bundle=redquad\n"
                                       "  node prop Quad model=redquad shared=1 position=0,0,100\n"))
        << ReadKorvoOutput(temp.Path() + "/contentc.txt");

    KorvoScreenLook look;
    look.world = "modelpixels";
    const int centre = look.Place(0.5f, 0.5f);
    const int corner = look.Place(2.0f / 640.0f, 2.0f / 480.0f);
    ASSERT_TRUE(ReadKorvoScreenChecked(&look, packages));
    EXPECT_TRUE(KorvoIsRed(look.colours[centre])) << std::hex << look.colours[centre];
    EXPECT_FALSE(KorvoIsRed(look.colours[corner])) << std::hex << look.colours[corner];
}
