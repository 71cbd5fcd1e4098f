attribute highp vec4 zt_VertexPosition;
attribute highp vec2 zt_VertexTexCoord;
uniform highp mat4 zt_Matrix;
varying highp vec2 zt_TexCoord;

void main()
{
    zt_TexCoord = zt_VertexTexCoord;
    gl_Position = zt_Matrix * zt_VertexPosition;
}
