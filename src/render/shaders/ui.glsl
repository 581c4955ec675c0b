#version 330 core
// Screen-space quads (also the marker layer): group 0 "ui"; one instance per quad, six
// vertices from the vertex index. The entry points route every input to the output.

layout(std140) uniform UiGlobals {
  vec4 screen;
} ui;

uniform sampler2D atlas_tex;

#ifdef RUV_VERTEX
layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 uv;
layout(location = 2) in vec4 tint;
out vec2 v_uv;
out vec4 v_tint;

void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  vec2 pixel = rect.xy + corner * rect.zw;
  v_uv = (uv.xy + corner * uv.zw) / vec2(textureSize(atlas_tex, 0));
  v_tint = tint;
  gl_Position = ruv_clip(vec4(pixel / ui.screen.xy * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_uv;
in vec4 v_tint;
layout(location = 0) out vec4 frag_color;

void main() { frag_color = texture(atlas_tex, v_uv) * v_tint * ui.screen.z; }
#endif
