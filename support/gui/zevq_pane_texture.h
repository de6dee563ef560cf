#pragma once
// GL rectangle textures of one pane: texture 0 holds the loaded image, texture 1 the
// rectified one. Every call needs the pane's GL context to be current.
#include "core/zevq_matrix.h"

#include <QString>
#include <cstdint>

class zevq_PaneTexture {
public:
    uint32_t texture[2] = {0, 0};
    bool textureValid[2] = {false, false};

    void Init();         // forget the names (no GL call)
    void initTexture();  // create both names in the current context
    void Delete();       // delete both names in the current context
};

// Largest width and height of a rectangle texture in the current context.
int maxRectangleTextureSize_ZI();

// Uploads three 16-bit planes (row 0 = top image row = texel row 0) into the bound
// GL_TEXTURE_RECTANGLE as GL_RGB16, so no precision is lost. False, with the reason in
// *error when given, if the planes differ in size, are empty, exceed the texture limit or
// the upload fails.
bool createFreeTexture_ZI(const zevq_Matrix<unsigned short>& red, const zevq_Matrix<unsigned short>& green,
                          const zevq_Matrix<unsigned short>& blue, int flags, QString* error = nullptr);
