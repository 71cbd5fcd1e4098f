#ifdef GL_ES
precision mediump float;
#endif

uniform sampler2D zt_Plane1Texture;
uniform mediump mat4 zt_ColorMatrix;
varying highp vec2 zt_TexCoord;

void main()
{
    mediump vec3 yuv = texture2D(zt_Plane1Texture, zt_TexCoord).rgb;
    gl_FragColor = zt_ColorMatrix * vec4(yuv, 1.0);
}
