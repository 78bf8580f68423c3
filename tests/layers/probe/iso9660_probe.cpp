// Compiled as a source of the iso9660 floor: a call of the image's Write(),
// which the writer floor defines. The include is the real one; only the
// floor's link check stands in its way (tests/layers/probe/CMakeLists.txt).
#include "iso9660/hierarchy.h"
#include "writer/image_builder.h"

BOOL WriteFromBelow(CImageBuilder& image)
{
    return image.Write() ? TRUE : FALSE;
}
