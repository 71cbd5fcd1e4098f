// Video surfaces drawn by a shader program: GL-texture frames sampled directly, packed RGB
// frames uploaded into one texture, YUV frames uploaded plane by plane and converted by a
// colour matrix (on a software rasterizer the same matrix is applied on the processor, straight
// into the surface's texture).
#pragma once

#include "graphics/ZTSurfaceVideo.h"

#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QSize>

#include <memory>
#include <vector>

namespace zentrel {

class ZTSurfaceVideoShader : public ZTSurfaceVideo
{
public:
    ZTSurfaceVideoShader(int monitor, const QVideoSurfaceFormat &format);
    ~ZTSurfaceVideoShader() override;

    // The variants add their shaders first, then call this.
    bool initialize() override;
    bool update() override;
    virtual bool bind();
    virtual bool release();

protected:
    bool addShaders(const QString &vertex, const QString &fragment);

    std::unique_ptr<QOpenGLShaderProgram> _program;
    QOpenGLVertexArrayObject _vertexArray;
    QOpenGLBuffer _vertexBuffer;
    QOpenGLBuffer _textureBuffer;
    int _matrixLocation = 0;
    int _vertexPositionLocation = 0;
    int _vertexTexCoordLocation = 0;
};

class ZTSurfaceVideoShader_RGB : public ZTSurfaceVideoShader
{
public:
    ZTSurfaceVideoShader_RGB(int monitor, const QVideoSurfaceFormat &format);
    ~ZTSurfaceVideoShader_RGB() override;

    bool initialize() override;
    bool bind() override;

    static QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType);
    static bool isFormatSupported(const QVideoSurfaceFormat &format);

    QSize textureSize() const { return _textureSize; }
    float widthRatio() const { return _widthRatio; }

private:
    int _rgbTextureLocation = 0;
    int _hasAlphaLocation = 0;
    int _widthLocation = 0;
    QSize _textureSize = QSize(-1, -1);
    GLuint _texture = 0;
    float _widthRatio = 0;
    bool _swizzle = false;
    bool _hasAlpha = false;
};

class ZTSurfaceVideoShader_Texture : public ZTSurfaceVideoShader
{
public:
    ZTSurfaceVideoShader_Texture(int monitor, const QVideoSurfaceFormat &format);

    bool initialize() override;
    bool bind() override;

    static QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType);
    static bool isFormatSupported(const QVideoSurfaceFormat &format);

private:
    int _rgbTextureLocation = 0;
    int _hasAlphaLocation = 0;
    GLuint _texture = 0; // the frame producer's
    bool _swizzle = false;
    bool _hasAlpha = false;
};

class ZTSurfaceVideoShader_YUV : public ZTSurfaceVideoShader
{
public:
    // Where the colours are converted. A software rasterizer pays per sampled texel on the CPU
    // anyway, so there one pass over the planes into the surface's texture beats the shader's
    // three filtered samples a pixel; a GPU converts for free.
    enum class Conversion { Automatic, Shader, Processor };

    ZTSurfaceVideoShader_YUV(int monitor, const QVideoSurfaceFormat &format);
    ~ZTSurfaceVideoShader_YUV() override;

    bool initialize() override;
    bool update() override;
    bool bind() override;

    // Surfaces initialised later convert as told (Automatic: by the renderer).
    static void setConversionForTesting(Conversion conversion);
    bool convertsOnProcessor() const { return _convertOnProcessor; }

    static QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType);
    static bool isFormatSupported(const QVideoSurfaceFormat &format);
    static QMatrix4x4 colorMatrix(QVideoSurfaceFormat::YCbCrColorSpace colorSpace);

    int planeCount() const { return _planeCount; }
    const QMatrix4x4 &colorMatrix() const { return _colorMatrix; }
    float planeWidth(int plane) const { return _planeWidths[plane]; }
    QSize textureSize() const { return _textureSize; }

private:
    bool upload(QVideoFrame &frame);
    void convertIntoTexture(const QVideoFrame &frame);

    int _planeCount = 0;
    bool _planeWidthsSet = false;
    int _planeWidthLocations[3] = {0, 0, 0};
    int _planeTextureLocations[3] = {0, 0, 0};
    int _colorMatrixLocation = 0;
    QSize _textureSize = QSize(-1, -1);
    GLuint _textures[3] = {0, 0, 0};
    float _planeWidths[3] = {0, 0, 0};
    QMatrix4x4 _colorMatrix;
    bool _convertOnProcessor = false;
    // Row buffers of the processor conversion, kept between frames.
    std::vector<float> _luma, _chromaU, _chromaV, _rowU, _rowV;
    std::vector<uchar> _band;
};

} // namespace zentrel
