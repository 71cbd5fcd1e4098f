#ifdef GL_ES
precision mediump float;
#endif

uniform sampler2D zt_RgbTexture;
varying highp vec2 zt_TexCoord;

void main()
{
    gl_FragColor = texture2D(zt_RgbTexture, zt_TexCoord);
}
