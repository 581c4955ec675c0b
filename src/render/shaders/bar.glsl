#version 330 core
// Health bars: group 0 "bar"; one instance per bar, six vertices from the vertex index;
// opaque, depth written at the creature's tile key.

layout(std140) uniform Globals {
  mat4 view_proj;
  vec4 camera;
  vec4 fog_color;
  uvec4 atlas;
  vec4 cam_right;
  vec4 cam_up;
  vec4 bb_right;
  vec4 bb_up;
} globals;

const float DEPTH_RANGE = 768.0;

#ifdef RUV_VERTEX
layout(location = 0) in vec3 pos;
layout(location = 1) in vec2 size;
layout(location = 2) in float frac;
out vec2 v_fx;
flat out float v_frac;
flat out float v_anchor_depth;

void main() {
  const vec2 corners[6] = vec2[6](vec2(-0.5, 0.0), vec2(0.5, 0.0), vec2(0.5, 1.0), vec2(-0.5, 0.0),
                                  vec2(0.5, 1.0), vec2(-0.5, 1.0));
  vec2 c = corners[gl_VertexID % 6];
  v_fx = vec2(c.x + 0.5, c.y);
  v_frac = frac;
  v_anchor_depth = clamp((length(floor(pos.xz) + 0.5 - globals.camera.xz) - 0.5) / DEPTH_RANGE, 0.0, 0.999999);
  float d = globals.camera.w;
  if (d > 0.0 && distance(pos, globals.camera.xyz) > 0.95 * d) {
    gl_Position = ruv_clip(vec4(0.0, 0.0, -1.0, 1.0));  // behind the near plane: past the fog wall
    return;
  }
  vec3 world = pos + globals.bb_right.xyz * (c.x * size.x) + globals.bb_up.xyz * (c.y * size.y);
  gl_Position = ruv_clip(globals.view_proj * vec4(world, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_fx;
flat in float v_frac;
flat in float v_anchor_depth;
layout(location = 0) out vec4 frag_color;

void main() {
  gl_FragDepth = v_anchor_depth;
  bool border = v_fx.x < 0.03 || v_fx.x > 0.97 || v_fx.y < 0.12 || v_fx.y > 0.88;
  frag_color = (!border && v_fx.x < v_frac) ? vec4(0.75, 0.05, 0.05, 1.0) : vec4(0.02, 0.02, 0.02, 1.0);
}
#endif
