// Where the built-in pictures live once sarnel_resources is linked. Linking is all it takes:
// the resources register themselves before main().
//
//   :/lamps/<NAME>.bmp     the twelve lamp pictures, named by their resource names
//                          (LEDREDON, LEDREDOFF, ... LEDBULBON, LEDBULBOFF): 15 x 15,
//                          16 colours; the bottom-left pixel has the transparent colour
//   :/wiring/loopback.bmp  the loop-back plug's wiring, 512 x 384, 24 bits per pixel
#pragma once

#include <QString>
#include <string_view>

namespace sarnel {

// The Qt resource path of a lamp picture: "LEDREDON" gives ":/lamps/LEDREDON.bmp".
QString LampPicturePath(std::string_view resourceName);

// The Qt resource path of the wiring picture.
QString WiringPicturePath();

} // namespace sarnel
