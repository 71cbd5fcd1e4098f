#ifdef GL_ES
precision mediump float;
#endif

uniform sampler2D zt_Plane1Texture;
uniform sampler2D zt_Plane2Texture;
uniform sampler2D zt_Plane3Texture;
uniform mediump mat4 zt_ColorMatrix;
varying highp vec2 zt_Plane1TexCoord;
varying highp vec2 zt_Plane2TexCoord;
varying highp vec2 zt_Plane3TexCoord;

void main()
{
    mediump float y = texture2D(zt_Plane1Texture, zt_Plane1TexCoord).r;
    mediump float u = texture2D(zt_Plane2Texture, zt_Plane2TexCoord).r;
    mediump float v = texture2D(zt_Plane3Texture, zt_Plane3TexCoord).r;
    gl_FragColor = zt_ColorMatrix * vec4(y, u, v, 1.0);
}
