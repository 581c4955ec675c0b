#version 330 core
// Flame and smoke discs and shockwave haze: group 0 "fire"; one instance per particle, six
// vertices from the vertex index; premultiplied output.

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

float fog_amount(float dist) {
  float d = globals.camera.w;
  if (d <= 0.0) return 0.0;
  float d2 = d * d;
  return clamp((dist * dist - 0.5625 * d2) / (0.9025 * d2 - 0.5625 * d2), 0.0, 1.0);
}

#ifdef RUV_VERTEX
layout(location = 0) in vec3 pos;
layout(location = 1) in vec2 size;
layout(location = 2) in float heat;
layout(location = 3) in float alpha;
layout(location = 4) in float seed;
out vec2 v_local;
out float v_fog;
flat out float v_depth;
flat out vec3 v_particle;  // heat, alpha, seed
flat out vec4 v_flame;     // the flame's terms that hold for the whole particle (below)

void main() {
  const vec2 corners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0),
                                  vec2(1.0, 1.0), vec2(-1.0, 1.0));
  vec2 c = corners[gl_VertexID % 6];
  vec3 anchor = pos;
  vec3 up = globals.bb_up.xyz;
  if (globals.atlas.w == 2u) {
    anchor.y = -anchor.y;
    up = -up;
  }
  vec3 world = anchor + globals.bb_right.xyz * (c.x * size.x) + up * (c.y * size.y);
  gl_Position = ruv_clip(globals.view_proj * vec4(world, 1.0));
  v_local = c;
  // Pulled 1.5 tiles forward so that the glow wins against the fireball's own sprite.
  v_depth = clamp((length(pos.xz - globals.camera.xz) - 1.5) / DEPTH_RANGE, 0.0, 0.999999);
  v_fog = fog_amount(distance(world, globals.camera.xyz));
  v_particle = vec3(heat, alpha, seed);
  // Flicker, smokiness, the body's share of the cover and the glow's heat factor.
  float smokiness = 1.0 - ruv_smoothstep(0.12, 0.40, heat);
  v_flame = vec4(0.82 + 0.18 * sin(24.0 * seed), smokiness, mix(0.85, 0.66, smokiness),
                 pow(clamp(heat, 0.0, 1.0), 2.5));
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_local;
in float v_fog;
flat in float v_depth;
flat in vec3 v_particle;
flat in vec4 v_flame;
layout(location = 0) out vec4 frag_color;

vec3 fire_ramp(float h) {
  vec3 col = mix(vec3(0.35, 0.03, 0.0), vec3(0.85, 0.12, 0.02), ruv_smoothstep(0.0, 0.35, h));
  col = mix(col, vec3(1.0, 0.45, 0.05), ruv_smoothstep(0.30, 0.68, h));
  return mix(col, vec3(1.0, 0.80, 0.30), ruv_smoothstep(0.68, 1.0, h));
}

void main() {
  float heat = v_particle.x;
  float alpha = v_particle.y;
  float s = v_particle.z;
  gl_FragDepth = v_depth;
  if (heat < 0.0) {  // shockwave haze
    float a = ruv_smoothstep(1.0, 0.12, length(v_local)) * alpha * (1.0 - v_fog);
    if (a <= 0.003) discard;
    frag_color = vec4(vec3(0.60, 0.61, 0.64) * a, a);
    return;
  }
  vec2 p = v_local;
  float warp = 0.14 * sin(6.5 * p.x + 6.2831 * s) + 0.10 * sin(5.0 * p.y - 4.3 * s + 1.7) +
               0.06 * sin(9.0 * (p.x + p.y) + 8.1 * s);
  float rad = length(p);
  float core = ruv_smoothstep(1.0, 0.20, rad + warp);
  float win = 1.0 - ruv_smoothstep(0.62, 0.98, rad);
  float flick = v_flame.x;
  float cover = core * win * alpha * flick;
  if (cover < 0.01) discard;
  float h = clamp(heat * (0.35 + 0.75 * core), 0.0, 1.0);
  float smokiness = v_flame.y;
  vec3 col = mix(fire_ramp(h), vec3(0.11, 0.10, 0.095), smokiness);
  float vis = 1.0 - v_fog;
  float body_a = cover * v_flame.z * vis;
  float glow = v_flame.w * core * alpha * 0.9 * vis;
  vec3 hot = fire_ramp(min(h + 0.2, 1.0));
  frag_color = vec4(col * body_a + hot * glow, body_a);
}
#endif
