#version 330 core
// Screen-space quads in pixels (also the marker layer): group 0 "ui"; one instance per quad,
// six vertices from the vertex index. uv.z = 0 draws the tint, uv.z < 0 a darkening mask of
// width |uv.z|, else the atlas cell times the tint.

layout(std140) uniform UiGlobals {
  vec4 screen;
} ui;

uniform sampler2D atlas_tex;

#ifdef RUV_VERTEX
layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 uv;
layout(location = 2) in vec4 tint;
out vec2 v_uv;
flat out uint v_mode;
flat out vec4 v_tint;
flat out vec4 v_cell;  // uv_min, uv_max

void main() {
  const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0),
                                  vec2(1.0, 1.0), vec2(0.0, 1.0));
  vec2 c = corners[gl_VertexID % 6];
  // Corners snap to the pixel grid, halves to even: quads sharing an edge round it alike.
  vec2 px = roundEven(rect.xy + c * rect.zw);
  gl_Position = ruv_clip(vec4(px.x / ui.screen.x * 2.0 - 1.0, 1.0 - px.y / ui.screen.y * 2.0, 0.0, 1.0));
  float w = abs(uv.z);
  v_uv = uv.xy + c * vec2(w, uv.w);
  v_cell = vec4(uv.xy, uv.xy + vec2(w, uv.w));
  v_mode = uv.z == 0.0 ? 1u : (uv.z < 0.0 ? 2u : 0u);
  v_tint = tint;
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_uv;
flat in uint v_mode;
flat in vec4 v_tint;
flat in vec4 v_cell;
layout(location = 0) out vec4 frag_color;

void main() {
  if (v_mode == 1u) {
    frag_color = v_tint;
    return;
  }
  // Half a texel inside the sprite's own cell: sprites are packed without gutters.
  vec2 t = min(max(v_uv, v_cell.xy + 0.5), v_cell.zw - 0.5) / vec2(textureSize(atlas_tex, 0));
  vec4 c = textureLod(atlas_tex, t, 0.0);
  if (c.a < 0.5) discard;
  frag_color = v_mode == 2u ? v_tint : c * v_tint;
}
#endif
