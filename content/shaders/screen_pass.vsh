#version 330 core
// A full-screen pass: the quad as it is drawn, its texture coordinate and
// colour handed to the pixel stage.
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
layout(std140) uniform Matrices { mat4 kv_Matrices[5]; };
out vec2 v_Tex;
out vec4 v_Colour;
void main() {
    v_Tex = in_TextureCoord;
    v_Colour = in_Colour;
    gl_Position = vec4(in_Position, 1.0) * kv_Matrices[4];
}
