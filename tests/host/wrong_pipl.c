/* A shared library with a PiPL whose kind is not an effect, for the loader's check. The bytes follow
   the plug-in's layout: resource header, format 1, one property 'kind' = 'AEgx'. */
#include <stdint.h>

__attribute__((visibility("default"))) const unsigned char TesselPiPL[] = {
    'P', 'I', 'P', 'L', 0x80, 0x3E, 0, 0, 0x09, 0x04, 0, 0, 30, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 1, 0, 0, 0,
    'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0, 'x', 'g', 'E', 'A',
};
__attribute__((visibility("default"))) const uint32_t TesselPiPLSize = sizeof TesselPiPL;
