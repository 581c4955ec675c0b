// Put after the #version line of every stage, together with the defines RUV_VERTEX or
// RUV_FRAGMENT, RUV_ENTRY_<entry point> and RUV_CLIP_CONTROL (1 when the driver maps clip
// space itself).
//
// The shaders keep WebGPU's rules: clip z runs 0..w, texture row 0 is the top of an image
// (also of rendered images), and rounding to the nearest integer is roundEven().

#ifdef RUV_VERTEX
// A clip position in WebGPU's convention, as drawn by the GPU layer.
vec4 ruv_clip(vec4 p) {
#if RUV_CLIP_CONTROL
  return p;
#else
  return vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);
#endif
}
#endif
