// Agent icons and pixel avatars: the hash, palette and grid of the avatars, their pixels at 1x
// and 2x, and which drawing each provider gets.
#include "sessions/AgentProvider.h"
#include "ui/AgentIcons.h"
#include "ui/PixelAvatar.h"
#include "ui/Theme.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

class NamedProvider final : public AgentProvider {
public:
    explicit NamedProvider(QString id) : id_(std::move(id)) {}
    QString id() const override { return id_; }
    QString displayName() const override { return id_; }
    QStringList selectableModels() const override { return {}; }
    QString resolveLaunchCommand(const QString&) const override { return {}; }
    QStringList resumeArguments(const QString&) const override { return {}; }
    std::optional<QSet<QString>> liveSessionIDs() const override { return std::nullopt; }
    QStringList attachArguments() const override { return {}; }
    std::shared_ptr<AgentStateMonitor> makeStateMonitor() const override { return nullptr; }
    std::shared_ptr<UsageWatching> makeUsageWatcher(const QString&, UsageWatching::Update) const override {
        return nullptr;
    }
    void refreshLimits() const override {}

private:
    QString id_;
};

bool sameRgb(const QColor& a, const QColor& b) { return a.rgb() == b.rgb(); }

}  // namespace

TEST(PixelAvatar, HashesTheUtf8BytesWithDjb2) {
    EXPECT_EQ(PixelAvatar::hash(QString()), 5381u);
    EXPECT_EQ(PixelAvatar::hash(QStringLiteral("ab")), 5863208u);
    // "é" is two UTF-8 bytes (C3 A9), not one UTF-16 unit.
    EXPECT_EQ(PixelAvatar::hash(QString::fromUtf8("\xC3\xA9")), 5866513u);
    EXPECT_EQ(PixelAvatar::hash(QStringLiteral("Yaga")), 6384748423u);
}

TEST(PixelAvatar, ColoursFollowTheHash) {
    // 5381 mod 360 = 341: the secondary hue wraps round to 35/360.
    const PixelAvatar::Colors wrapped = PixelAvatar::colors(5381);
    EXPECT_NEAR(wrapped.primary.hsvHueF(), 341.0 / 360, 1e-3);
    EXPECT_NEAR(wrapped.primary.hsvSaturationF(), 0.6, 1e-3);
    EXPECT_NEAR(wrapped.primary.valueF(), 0.9, 1e-3);
    EXPECT_NEAR(wrapped.secondary.hsvHueF(), 35.0 / 360, 1e-3);
    EXPECT_NEAR(wrapped.secondary.hsvSaturationF(), 0.5, 1e-3);
    EXPECT_NEAR(wrapped.secondary.valueF(), 0.7, 1e-3);
    EXPECT_EQ(wrapped.background, Theme::surface2());
    // "Yaga": 103/360 and 157/360.
    const PixelAvatar::Colors yaga = PixelAvatar::colors(PixelAvatar::hash(QStringLiteral("Yaga")));
    EXPECT_NEAR(yaga.primary.hsvHueF(), 103.0 / 360, 1e-3);
    EXPECT_NEAR(yaga.secondary.hsvHueF(), 157.0 / 360, 1e-3);
}

TEST(PixelAvatar, PatternIsTheLcgSequenceMirrored) {
    // Worked out by hand from state 5381: each draw is state*6364136223846793005 +
    // 1442695040888963407, index (state >> 32) mod 3; rows from the bottom.
    const PixelAvatar::Pattern expected{{{2, 1, 1, 1, 1, 2},
                                         {0, 0, 1, 1, 0, 0},
                                         {1, 0, 0, 0, 0, 1},
                                         {1, 0, 2, 2, 0, 1},
                                         {0, 0, 1, 1, 0, 0},
                                         {2, 2, 0, 0, 2, 2}}};
    EXPECT_EQ(PixelAvatar::pattern(5381), expected);
    for (const char* seed : {"Yaga", "Finist", "session-12", ""}) {
        const auto grid = PixelAvatar::pattern(PixelAvatar::hash(QString::fromUtf8(seed)));
        for (const auto& row : grid) {
            for (int c = 0; c < 6; ++c) EXPECT_EQ(row[c], row[5 - c]) << seed;
        }
    }
}

TEST(PixelAvatar, RendersTheSameFaceForTheSameSeedCrispAtEveryScale) {
    const QString seed = QStringLiteral("Koschei");
    const PixelAvatar::Colors colors = PixelAvatar::colors(PixelAvatar::hash(seed));
    const PixelAvatar::Pattern grid = PixelAvatar::pattern(PixelAvatar::hash(seed));
    const QColor byIndex[3] = {colors.primary, colors.secondary, colors.background};

    EXPECT_EQ(PixelAvatar::render(seed, QSize(36, 36)), PixelAvatar::render(seed, QSize(36, 36)));
    EXPECT_NE(PixelAvatar::render(seed, QSize(36, 36)), PixelAvatar::render(QStringLiteral("Sadko"), QSize(36, 36)));

    struct Case {
        QSize size;
        qreal dpr;
    };
    for (const Case& c : {Case{{36, 36}, 1.0}, Case{{36, 36}, 2.0}, Case{{40, 40}, 1.0}, Case{{40, 40}, 1.5}}) {
        const QImage image = PixelAvatar::render(seed, c.size, c.dpr).convertToFormat(QImage::Format_ARGB32);
        const int w = image.width(), h = image.height();
        ASSERT_EQ(w, qRound(c.size.width() * c.dpr));
        const int corner = int(std::ceil(PixelAvatar::kCornerRadius * c.dpr));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The rounded corners' edge smoothing aside, the face is mirror-symmetric to the pixel.
                const bool inCorner = (x < corner || x >= w - corner) && (y < corner || y >= h - corner);
                if (inCorner) continue;
                ASSERT_EQ(image.pixel(x, y), image.pixel(w - 1 - x, y)) << x << "," << y << " dpr " << c.dpr;
                // Away from the rounded corners every pixel is one of the three colours: no seams,
                // no blending between cells, the whole view covered.
                const QColor px = QColor::fromRgba(image.pixel(x, y));
                ASSERT_TRUE(sameRgb(px, byIndex[0]) || sameRgb(px, byIndex[1]) || sameRgb(px, byIndex[2]))
                    << x << "," << y << " dpr " << c.dpr;
                ASSERT_EQ(px.alpha(), 255);
            }
        }
        // Row 0 is the bottom row; column 0 the left one.
        const int cellW = w / 6, cellH = h / 6;
        for (int r = 0; r < 6; ++r) {
            for (int col = 1; col < 5; ++col) {
                const QPoint centre(col * w / 6 + cellW / 2, h - 1 - (r * h / 6 + cellH / 2));
                EXPECT_TRUE(sameRgb(QColor::fromRgba(image.pixel(centre)), byIndex[grid[r][col]]))
                    << "row " << r << " col " << col << " dpr " << c.dpr;
            }
        }
    }
}

TEST(AgentIcons, EachProviderGetsItsDrawing) {
    using Kind = AgentIcons::Drawing::Kind;
    // Each in the agent's accent colour, looked up by its id.
    EXPECT_EQ(AgentIcons::drawing(NamedProvider("claude")), (AgentIcons::Drawing{Kind::Asterisk, {}, Theme::accent()}));
    EXPECT_EQ(AgentIcons::drawing(NamedProvider("codex")), (AgentIcons::Drawing{Kind::Knot, {}, Theme::green()}));
    // The id is compared exactly.
    EXPECT_EQ(AgentIcons::drawing(NamedProvider("Claude")),
              (AgentIcons::Drawing{Kind::Symbol, QStringLiteral("sparkle"), Theme::text3()}));
    EXPECT_EQ(AgentIcons::drawing(NamedProvider("gemini")),
              (AgentIcons::Drawing{Kind::Symbol, QStringLiteral("sparkle"), Theme::text3()}));
    EXPECT_EQ(AgentIcons::terminalDrawing(), (AgentIcons::Drawing{Kind::Symbol, QStringLiteral("terminal.fill"), Theme::cyan()}));
    EXPECT_EQ(AgentIcons::crownDrawing(), (AgentIcons::Drawing{Kind::Symbol, QStringLiteral("crown.fill"), Theme::yellow()}));

    // The shell's icon is the shared terminal icon itself; other providers get a new one.
    EXPECT_EQ(AgentIcons::icon(ShellProvider()).cacheKey(), AgentIcons::terminal().cacheKey());
    EXPECT_EQ(AgentIcons::terminal().cacheKey(), AgentIcons::terminal().cacheKey());
    EXPECT_NE(AgentIcons::icon(ClaudeProvider()).cacheKey(), AgentIcons::icon(ClaudeProvider()).cacheKey());
}

TEST(AgentIcons, DrawnAtTheDeviceResolutionAskedFor) {
    const QColor accent = Theme::accent();
    const NamedProvider claude("claude");
    for (const qreal dpr : {1.0, 2.0}) {
        const QPixmap pixmap = AgentIcons::icon(claude).pixmap(QSize(18, 18), dpr);
        ASSERT_EQ(pixmap.size(), QSize(18, 18) * dpr);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        const QPointF centre(9 * dpr, 9 * dpr);
        // Along the 0-degree stroke: solid at radius 4, nothing beyond its round cap (6.6 + 1.05).
        const QColor onStroke = QColor::fromRgba(image.pixel((centre + QPointF(4 * dpr, 0)).toPoint()));
        EXPECT_TRUE(sameRgb(onStroke, accent)) << "dpr " << dpr;
        EXPECT_EQ(onStroke.alpha(), 255);
        EXPECT_EQ(qAlpha(image.pixel((centre + QPointF(8.4 * dpr, 0)).toPoint())), 0) << "dpr " << dpr;
        // Between two strokes (22.5 degrees) at radius 5, the canvas stays clear.
        const QPointF between(5 * dpr * std::cos(M_PI / 8), 5 * dpr * std::sin(M_PI / 8));
        EXPECT_EQ(qAlpha(image.pixel((centre + between).toPoint())), 0) << "dpr " << dpr;
    }
    // A symbol icon takes its colour and stays inside the 12-point box in the middle.
    const QImage crown = AgentIcons::crown().pixmap(QSize(18, 18), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < crown.height(); ++y) {
        for (int x = 0; x < crown.width(); ++x) {
            const QColor px = QColor::fromRgba(crown.pixel(x, y));
            if (px.alpha() == 0) continue;
            ++opaque;
            EXPECT_TRUE(x >= 6 && x < 30 && y >= 6 && y < 30) << x << "," << y;
            if (px.alpha() == 255) EXPECT_TRUE(sameRgb(px, Theme::yellow()));
        }
    }
    EXPECT_GT(opaque, 50);
}
