attribute highp vec4 zt_VertexPosition;
attribute highp vec2 zt_VertexTexCoord;
uniform highp mat4 zt_Matrix;
uniform highp float zt_Plane1Width;
uniform highp float zt_Plane2Width;
uniform highp float zt_Plane3Width;
varying highp vec2 zt_Plane1TexCoord;
varying highp vec2 zt_Plane2TexCoord;
varying highp vec2 zt_Plane3TexCoord;

void main()
{
    zt_Plane1TexCoord = vec2(zt_VertexTexCoord.x * zt_Plane1Width, zt_VertexTexCoord.y);
    zt_Plane2TexCoord = vec2(zt_VertexTexCoord.x * zt_Plane2Width, zt_VertexTexCoord.y);
    zt_Plane3TexCoord = vec2(zt_VertexTexCoord.x * zt_Plane3Width, zt_VertexTexCoord.y);
    gl_Position = zt_Matrix * zt_VertexPosition;
}
