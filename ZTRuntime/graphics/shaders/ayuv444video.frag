#ifdef GL_ES
precision mediump float;
#endif

uniform sampler2D zt_Plane1Texture;
uniform mediump mat4 zt_ColorMatrix;
varying highp vec2 zt_TexCoord;

void main()
{
    mediump vec4 texel = texture2D(zt_Plane1Texture, zt_TexCoord);
    mediump vec4 color = zt_ColorMatrix * vec4(texel.gba, 1.0);
    gl_FragColor = vec4(color.rgb, texel.r);
}
