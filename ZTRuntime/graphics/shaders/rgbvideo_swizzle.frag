#ifdef GL_ES
precision mediump float;
#endif

uniform sampler2D zt_RgbTexture;
uniform bool zt_HasAlpha;
varying highp vec2 zt_TexCoord;

void main()
{
    highp vec4 texel = texture2D(zt_RgbTexture, zt_TexCoord);
    gl_FragColor = vec4(texel.b, texel.g, texel.r, zt_HasAlpha ? texel.a : 1.0);
}
