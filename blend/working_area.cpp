/*
 * Makes one allocation serve all three planes; when it fails, planes stays unwritten.
 */
#include "blend/working_area.h"

BYTE* AllocWorkingArea(size_t plane, PlaneSet* planes) {
  BYTE* area = (BYTE*)_aligned_malloc(3 * plane, 16);
  if (area == NULL) return NULL;
  planes->dst = area;
  planes->src1 = area + plane;
  planes->src2 = area + 2 * plane;
  return area;
}
