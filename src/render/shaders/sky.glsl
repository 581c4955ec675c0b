#version 330 core
// Parallax cloud-plane sky: group 0 "sky"; one triangle over the viewport from the vertex
// index. The 256 x 256 bitmap repeats without end, steered by the view ray: a full turn of yaw
// scrolls it four times, and it runs from the horizon (its bottom edge) to the zenith.

layout(std140) uniform Globals {
  mat4 view_proj;
  vec4 camera;
  vec4 fog_color;
  uvec4 atlas;
  vec4 cam_right;
  vec4 cam_up;
} globals;

uniform sampler2D t_sky;

// Pipeline constant: 1 puts the triangle on the far plane (depth 1), for a pipeline that draws
// the sky after the terrain and keeps it where the terrain wrote no depth.
#ifndef SKY_BEHIND
#define SKY_BEHIND 0
#endif

const float TAU = 6.283185307179586;
const float TEXELS_PER_TURN = 1024.0;

#ifdef RUV_VERTEX
out vec2 v_ndc;

void main() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -3.0), vec2(3.0, 1.0), vec2(-1.0, 1.0));
  v_ndc = corners[gl_VertexID % 3];
  gl_Position = ruv_clip(vec4(v_ndc, SKY_BEHIND == 1 ? 1.0 : 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_ndc;
layout(location = 0) out vec4 frag_color;

void main() {
  vec3 right = globals.cam_right.xyz;
  vec3 up = globals.cam_up.xyz;
  vec3 fwd = cross(up, right);
  vec3 dir = normalize(fwd + right * (v_ndc.x * globals.cam_right.w) + up * (v_ndc.y * globals.cam_up.w));
  if (globals.atlas.w == 2u) dir.y = -dir.y;  // the sky at infinity reflects about the sea plane
  float az = atan(dir.x, -dir.z);
  float el = asin(clamp(dir.y, -1.0, 1.0));
  float scale = TEXELS_PER_TURN / TAU / 256.0;
  frag_color = vec4(textureLod(t_sky, vec2(az * scale, 1.0 - el * scale), 0.0).rgb, 1.0);
}
#endif
