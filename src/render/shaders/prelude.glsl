// Put after the #version line of every stage, together with the defines RUV_VERTEX or
// RUV_FRAGMENT, RUV_ENTRY_<entry point> and RUV_CLIP_CONTROL (1 when the driver maps clip
// space itself).
//
// The shaders keep WebGPU's rules: clip z runs 0..w, texture row 0 is the top of an image
// (also of rendered images), and rounding to the nearest integer is roundEven(). The device
// takes flat outputs from the first vertex and sets the front face so that counter-clockwise
// in clip space is front. Helpers here close the gaps where GLSL differs:
// - the instance index of a draw counts from its first instance (ruv_instance_index);
// - smoothstep is defined for falling edges (ruv_smoothstep);
// - integer remainders of negative values are undefined: wrap tiles with & 255 instead;
// - derivatives are taken at the top of main, before any discard.

#ifdef RUV_VERTEX
// The first instance of the draw, set by the GPU layer (gl_InstanceID counts from 0).
uniform uint ruv_first_instance;

int ruv_instance_index() { return gl_InstanceID + int(ruv_first_instance); }

// A clip position in WebGPU's convention, as drawn by the GPU layer.
vec4 ruv_clip(vec4 p) {
#if RUV_CLIP_CONTROL
  return p;
#else
  return vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);
#endif
}
#endif

// t^2 (3 - 2t) with t = clamp((x - e0) / (e1 - e0), 0, 1), also when e0 > e1.
float ruv_smoothstep(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
