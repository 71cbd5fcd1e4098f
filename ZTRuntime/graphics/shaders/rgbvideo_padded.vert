attribute highp vec4 zt_VertexPosition;
attribute highp vec2 zt_VertexTexCoord;
uniform highp mat4 zt_Matrix;
uniform highp float zt_Width;
varying highp vec2 zt_TexCoord;

void main()
{
    zt_TexCoord = vec2(zt_VertexTexCoord.x * zt_Width, zt_VertexTexCoord.y);
    gl_Position = zt_Matrix * zt_VertexPosition;
}
