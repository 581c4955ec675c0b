#version 330 core
// Lightning ribbons: group 0 "fire" (the "bolt" pipeline uses the fire layout); one instance
// per bolt segment, six vertices from the vertex index; premultiplied output.

layout(std140) uniform Globals {
  mat4 view_proj;
  vec4 camera;
  vec4 fog_color;
  uvec4 atlas;
  vec4 cam_right;
  vec4 cam_up;
} globals;

const float DEPTH_RANGE = 768.0;

#ifdef RUV_VERTEX
layout(location = 0) in vec3 p0;
layout(location = 1) in vec3 p1;
layout(location = 2) in float width;
layout(location = 3) in float energy;
layout(location = 4) in float alpha;
layout(location = 5) in float seed;
out float v_across;
out float v_along;
out float v_fog;
flat out float v_seg_w;
flat out vec3 v_strike;  // energy, alpha, seed
flat out float v_depth;  // of the first vertex: the p0 end of both triangles

float fog_amount(float dist) {
  float d = globals.camera.w;
  if (d <= 0.0) return 0.0;
  float d2 = d * d;
  return clamp((dist * dist - 0.5625 * d2) / (0.9025 * d2 - 0.5625 * d2), 0.0, 1.0);
}

void main() {
  const vec2 corners[6] = vec2[6](vec2(-1.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(-1.0, 0.0),
                                  vec2(1.0, 1.0), vec2(-1.0, 1.0));
  vec2 c = corners[gl_VertexID % 6];
  vec3 a = p0;
  vec3 b = p1;
  if (globals.atlas.w == 2u) {
    a.y = -a.y;
    b.y = -b.y;
  }
  vec3 axis = b - a;
  float seg_len = max(length(axis), 0.0001);
  vec3 a2 = a - axis / seg_len * width;
  vec3 b2 = b + axis / seg_len * width;
  vec3 mid = mix(a2, b2, c.y);
  vec3 side = cross(axis, mid - globals.camera.xyz);
  side = length(side) > 0.0001 ? normalize(side) : globals.cam_right.xyz;  // a segment aimed at the camera
  vec3 world = mid + side * (c.x * width);
  gl_Position = ruv_clip(globals.view_proj * vec4(world, 1.0));
  float span = seg_len / width;
  v_across = c.x;
  v_along = mix(-1.0, span + 1.0, c.y);
  v_seg_w = span;
  v_strike = vec3(energy, alpha, seed);
  // One tile forward, so that the glow wins against the victim's sprite.
  v_depth = clamp((length(mid.xz - globals.camera.xz) - 1.0) / DEPTH_RANGE, 0.0, 0.999999);
  v_fog = fog_amount(distance(world, globals.camera.xyz));
}
#endif

#ifdef RUV_FRAGMENT
in float v_across;
in float v_along;
in float v_fog;
flat in float v_seg_w;
flat in vec3 v_strike;
flat in float v_depth;
layout(location = 0) out vec4 frag_color;

void main() {
  float energy = v_strike.x;
  float alpha = v_strike.y;
  float seed = v_strike.z;
  // A capsule: rounded caps past the endpoints cross-fade adjacent segments.
  float over = max(max(-v_along, v_along - v_seg_w), 0.0);
  float x = min(sqrt(v_across * v_across + over * over), 1.0);
  float core = ruv_smoothstep(0.42, 0.04, x);
  float sheath = (1.0 - x) * (1.0 - x);
  float flick = 0.86 + 0.14 * sin(27.0 * seed + 2.0 * v_along);
  float vis = (1.0 - v_fog) * alpha * flick;
  float e = clamp(energy, 0.0, 1.0);
  float core_i = core * e * vis;
  float sheath_i = sheath * e * e * 0.45 * vis;
  if (core_i + sheath_i < 0.01) discard;
  float w = core_i + sheath_i;
  float a = clamp(w, 0.0, 0.92);
  vec3 col = (vec3(1.0) * core_i + vec3(0.45, 0.55, 1.0) * sheath_i) / max(w, 0.004);
  frag_color = vec4(col * a, a);
  gl_FragDepth = v_depth;
}
#endif
