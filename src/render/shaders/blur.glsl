#version 330 core
// Mirror blur: group 0 "blur"; one triangle over the viewport from the vertex index. A
// five-tap Gaussian whose paired taps use linear filtering to cover nine texels; fs_h reads
// the full mirror image into a target DIV times smaller, fs_v blurs that vertically.

uniform sampler2D t_src;

const float DIV = 2.0;
const float W0 = 0.2270270270;
const float W1 = 0.3162162162;
const float W2 = 0.0702702703;
const float O1 = 1.3846153846;
const float O2 = 3.2307692308;

#ifdef RUV_VERTEX
out vec2 v_uv;

void main() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -3.0), vec2(3.0, 1.0), vec2(-1.0, 1.0));
  vec2 c = corners[gl_VertexID % 3];
  v_uv = vec2(c.x, -c.y) * 0.5 + 0.5;
  gl_Position = ruv_clip(vec4(c, 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 frag_color;

vec4 sample_src(vec2 uv) { return textureLod(t_src, uv, 0.0); }

vec4 blur(vec2 uv, vec2 step_uv) {
  return W0 * sample_src(uv) + W1 * (sample_src(uv + step_uv * O1) + sample_src(uv - step_uv * O1)) +
         W2 * (sample_src(uv + step_uv * O2) + sample_src(uv - step_uv * O2));
}

#if defined(RUV_ENTRY_fs_h)
void main() {
  vec2 px = 1.0 / vec2(textureSize(t_src, 0));
  frag_color = blur(v_uv, vec2(px.x * DIV, 0.0));
}
#elif defined(RUV_ENTRY_fs_v)
void main() {
  vec2 px = 1.0 / vec2(textureSize(t_src, 0));
  frag_color = blur(v_uv, vec2(0.0, px.y));
}
#else
#error unknown fragment entry point
#endif
#endif
