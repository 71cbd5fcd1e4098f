#ifdef GL_ES
precision mediump float;
#endif

uniform sampler2D zt_Plane1Texture;
uniform sampler2D zt_Plane2Texture;
uniform mediump mat4 zt_ColorMatrix;
varying highp vec2 zt_Plane1TexCoord;
varying highp vec2 zt_Plane2TexCoord;

void main()
{
    mediump float y = texture2D(zt_Plane1Texture, zt_Plane1TexCoord).r;
    mediump vec2 uv = texture2D(zt_Plane2Texture, zt_Plane2TexCoord).ar;
    gl_FragColor = zt_ColorMatrix * vec4(y, uv.x, uv.y, 1.0);
}
