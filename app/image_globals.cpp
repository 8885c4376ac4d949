/*
 * Defines the shared image pointers, null until main sets them.
 */
#include "app/image_globals.h"

BYTE* g_image1 = NULL;
BYTE* g_image2 = NULL;
BYTE* g_pixels1 = NULL;
BYTE* g_pixels2 = NULL;
