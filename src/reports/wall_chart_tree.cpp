// The wall chart's drawn oak: roots, mound, grass, trunk, boughs, a limb from
// every shield to each parent's shield, twigs, crown sprouts and leaves. All
// irregularity comes from the wobble, so the same seats give the same tree.
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "reports/wall_chart_kit.h"

namespace wall_chart::detail {

namespace {

// A leaf noted while the wood is drawn. The angle is in radians, and the scale, from 0.7 to 1.2,
// multiplies a leaf length of 0.021 of the sheet width.
struct LeafRecord {
  double x;
  double y;
  double angle;
  double scale;
};

// Holds the state of one drawing run. Wood goes straight into the caller's scene, while leaves
// wait in `leaves_`, so they follow all the wood and can first be tested against the shields. The
// scene is held by reference and must outlive this object.
class TreeDrawing {
 public:
  TreeDrawing(const TreeFrame& frame, std::vector<ValuePtr>& scene) : frame_(frame), scene_(scene) {}

  // Draws one tapering limb along a cubic curve, `w0` wide at the start and `w1` at the end, and
  // notes its leaves from the fraction `leafFrom` onwards. `leafFrom` must stay below 1, since 1 -
  // leafFrom is a divisor. The loop reads samples 0 to 12, so `sampleCurve` has to return at least
  // 13.
  void limb(Point p0, Point p1, Point p2, Point p3, double w0, double w1, const std::string& colour,
            double leafFrom = 0.45, double leaves = 1.0) {
    const std::vector<Sample> samples = sampleCurve(p0, p1, p2, p3);
    // The floor keeps thin limbs outlined: on a sheet 1000 wide, a limb of 78 gets 4.29, but one
    // of 5 gets 0.8 instead of 0.275.
    const double strokeWidth = std::max(0.055 * w0, 0.0008 * frame_.width);
    scene_.push_back(limbFrom(samples, colour, w0, w1, strokeWidth));
    if (leaves <= 0) return;
    for (int i = 0; i <= 12; ++i) {
      const double e = i / 12.0;
      if (e < leafFrom) continue;
      // The seed comes from the limb's end point and the step, so moving a shield changes the
      // leaves on the limbs that end at it, and limbs with a common end share their offsets.
      const std::int64_t h = seedOf(31 * p3.x + 17 * p3.y + 5 * i);
      // Leaves thicken towards the tip, from `leaves` per step to three times that. With 0.3 and
      // 0.8 as in the parent limbs, step 4 gives 0.88, so one leaf, and step 12 gives 2.4, so two.
      const double count = std::round(((e - leafFrom) * 2 / (1 - leafFrom) + 1) * leaves);
      const Sample& sample = samples[static_cast<std::size_t>(i)];
      for (std::int64_t j = 0; j < static_cast<std::int64_t>(count); ++j) {
        leaves_.push_back({sample.point.x + wobble(h + 3 * j + 1, 0.014 * frame_.width),
                           sample.point.y + wobble(h + 5 * j + 2, 0.014 * frame_.width),
                           sample.angle + wobble(h + 7 * j + 3, 2.4), std::abs(wobble(h + 11 * j + 4, 0.5)) + 0.7});
      }
    }
  }

  // Draws a twig in direction `a` (radians, y growing downwards) and calls itself for its side
  // twigs until depth 0. Depth 1 makes 1 + 2 = 3 limbs, depth 2 makes 1 + 3 + 6 = 10, so a larger
  // depth grows the scene quickly.
  void sprout(Point base, double a, double length, double width, int depth) {
    // The direction is not part of the seed: twigs of equal depth from the same base bend alike
    // and differ only by their angle and size.
    const std::int64_t s = seedOf(13 * base.x + 7 * base.y + 31 * depth);
    const Point tip{base.x + length * std::cos(a), base.y + length * std::sin(a)};
    const double r = wobble(s, 0.6);
    const Point c1{base.x + 0.42 * length * std::cos(a + 0.45 * r), base.y + 0.42 * length * std::sin(a + 0.45 * r)};
    const Point c2{tip.x - 0.34 * length * std::cos(a - 0.35 * r), tip.y - 0.34 * length * std::sin(a - 0.35 * r)};
    const std::string colour = depth % 2 != 0 ? "#b08f63" : "#9a7850";
    if (depth > 1) {
      limb(base, c1, c2, tip, width, 0.42 * width, colour, 0.55, 0.5);
    } else {
      limb(base, c1, c2, tip, width, 0.42 * width, colour, 0.1, 1.3);
    }
    if (depth <= 0) return;
    const int count = depth >= 2 ? 3 : 2;
    // Left, right, then middle. With two twigs the middle one is dropped; its factor 0 leaves it
    // only the small wobble around the parent's direction.
    static constexpr double kSides[3] = {-1, 1, 0};
    for (int i = 0; i < count; ++i) {
      const double b = std::abs(wobble(s + 17 * i, 0.22));
      // Side twigs leave the parent between 0.62 and 0.80 of its curve, and are 0.6 to 0.7 of its
      // length.
      const double t = std::abs(wobble(s + 23 * i, 0.18)) + 0.62;
      const Point start = cubicAt(base, c1, c2, tip, t);
      const double n = std::abs(wobble(s + 31 * i, 0.1));
      sprout(start, a + kSides[i] * (b + 0.42) + wobble(s + 29 * i, 0.18), (n + 0.6) * length, 0.56 * width,
             depth - 1);
    }
  }

  // Works from the ground up. The order of the steps is the order in the scene, and `drawLeaves`
  // must come last because the limbs before it fill the leaf list.
  void draw(const std::vector<Seat>& seats) {
    const double W = frame_.width;
    const double H = frame_.height;
    const double P = frame_.margin;
    const double Q = W - 2 * P;
    const double C = W / 2;
    const double m = 0.912 * H;
    const Seat* subject = nullptr;
    // Finds parents by number. The pointers refer into `seats`, which must not change during the
    // run; if a number occurs twice, `emplace` keeps the first seat.
    std::unordered_map<int, const Seat*> byNumber;
    for (const Seat& seat : seats) {
      byNumber.emplace(seat.number, &seat);
      if (seat.number == 1) subject = &seat;
    }
    // The trunk ends at the junction above seat 1. Without that seat it ends at 0.69 of the
    // height, which makes `D`, the trunk's height, 0.222 H.
    const double r1 = subject != nullptr ? nodeOf(*subject).y : 0.69 * H;
    const double D = m - r1;

    // Roots.
    static constexpr double kRoots[12][2] = {{-0.205, 0.012}, {-0.15, 0.018}, {-0.115, 0.014}, {-0.092, 0.024},
                                             {-0.06, 0.013},  {-0.036, 0.018}, {0.036, 0.018},  {0.062, 0.012},
                                             {0.095, 0.025},  {0.12, 0.013},   {0.152, 0.017},  {0.2, 0.011}};
    for (const auto& root : kRoots) {
      const double t = root[0] * W;
      limb({C + 0.1 * t, 0.882 * H}, {C + 0.5 * t, 0.896 * H}, {C + 0.88 * t, 0.908 * H}, {C + t, 0.92 * H},
           root[1] * W, 0.004 * W, std::abs(root[0]) > 0.09 ? "#5b4228" : "#9a7850", 0.45, 0);
    }
    // Ground.
    std::vector<ValuePtr> ground = arc(0.8 * P, 0.93 * H, C, 0.886 * H, W - 0.8 * P, 0.93 * H);
    // The arc runs left to right, so the lower right corner has to come before the lower left one,
    // or the outline would cross itself.
    ground.push_back(pt(W - 0.8 * P, 0.96 * H));
    ground.push_back(pt(0.8 * P, 0.96 * H));
    scene_.push_back(polygon(std::move(ground), "#6a8b4a", 0.5));
    // Grass, none at the trunk.
    for (int j = 0; j <= 21; ++j) {
      const double tx = (j + 0.5) * Q / 22 + P + wobble(j, 0.01 * W);
      if (std::abs(tx - C) < 0.1 * W) continue;
      for (int k = 0; k <= 2; ++k) {
        scene_.push_back(leaf(tx + (k - 1) * 0.005 * W, 0.906 * H,
                              (k - 1) * 0.45 - std::numbers::pi / 2 + wobble(7 * j + k, 0.3),
                              k == 1 ? "#4c6b39" : "#6a8b4a", 0.9, (std::abs(wobble(5 * j + k, 0.004)) + 0.01) * H));
      }
    }
    // Trunk and its light side.
    limb({C - 0.006 * W, m}, {C - 0.02 * W, m - 0.42 * D}, {C + 0.016 * W, r1 + 0.3 * D}, {C, r1}, 0.078 * W,
         limbWidth(1, W), "#9a7850", 0.45, 0);
    limb({C + 0.016 * W, m - 0.004 * H}, {C + 0.006 * W, m - 0.44 * D}, {C + 0.024 * W, r1 + 0.3 * D},
         {C + 0.008 * W, r1}, 0.018 * W, 0.006 * W, "#b08f63", 0.45, 0);
    // Bark lines.
    static constexpr double kBark[5][3] = {
        {-0.02, 0.14, 0.62}, {-0.008, 0.3, 0.78}, {0.006, 0.2, 0.7}, {0.018, 0.38, 0.86}, {0.028, 0.1, 0.54}};
    // Each row holds a sideways offset and the start and end as fractions of the trunk height: the
    // first line runs from 14% to 62% of the way up.
    for (const auto& bark : kBark) {
      const double v = bark[0] * W;
      const double a = bark[1];
      const double b = bark[2];
      limb({C + v, m - a * D}, {C + 1.6 * v, m - 0.45 * (a + b) * D}, {C + 0.5 * v, m - 0.92 * b * D},
           {C + 1.1 * v, m - b * D}, 0.005 * W, 0.002 * W, "#5b4228", 0.45, 0);
    }
    // Boughs.
    static constexpr double kBoughs[4][3] = {{-1, 0.22, 0.185}, {1, 0.34, 0.2}, {-1, 0.5, 0.15}, {1, 0.58, 0.135}};
    for (const auto& bough : kBoughs) {
      // The side's sign is carried in `u`, so the same formulas mirror a bough. The second one
      // leaves at 34% of the trunk height and ends 0.2 W right of the centre.
      const double u = bough[0] * W;
      const double y0 = m - bough[1] * D;
      const double reach = bough[2];
      const Point S{C + 0.016 * u, y0};
      const Point E{C + reach * u, y0 - 0.115 * H};
      limb(S, {C + 0.016 * u + 0.07 * u, y0 - 0.01 * H}, {C + reach * u - 0.06 * u, y0 - 0.075 * H}, E, 0.026 * W,
           0.008 * W, bough[0] > 0 ? "#b08f63" : "#9a7850", 0.4, 0.8);
      sprout(E, std::atan2(E.y - S.y, E.x - S.x), 0.05 * H, 0.01 * W, 2);
    }
    // Stems, knots, limbs to the parents and their twigs.
    for (const Seat& seat : seats) {
      const Point N = nodeOf(seat);
      const int n = seat.number;
      const int gamma = seat.generation;
      const double lw = limbWidth(gamma, W);
      limb(N, {N.x, N.y + 0.05 * seat.height}, {seat.x, seat.top() - 0.04 * seat.height},
           {seat.x, seat.top() + 0.1 * seat.height}, 0.95 * lw, 0.7 * lw, "#9a7850", 0.45, 0);
      // The parents of seat n are 2n and 2n + 1, for example 6 and 7 for seat 3. Numbers must stay
      // below 2^30 so that 2n + 1 fits an int.
      if (byNumber.contains(2 * n) || byNumber.contains(2 * n + 1)) {
        scene_.push_back(ellipse(N.x, N.y + 0.1 * lw, 0.62 * lw, 0.72 * lw, {.fill = "#9a7850"}));
      }
      for (int p : {2 * n, 2 * n + 1}) {
        const auto found = byNumber.find(p);
        if (found == byNumber.end()) continue;
        const Point T = nodeOf(*found->second);
        // The limb first rises almost straight, then swings sideways. From (500, 600) to (300,
        // 400) the control points are (490, 510) and (332, 496), the second one shifted by the
        // wobble.
        const Point c1{N.x + 0.05 * (T.x - N.x), N.y - 0.45 * (N.y - T.y)};
        const Point c2{T.x - 0.16 * (T.x - N.x) + wobble(17 * p, 0.03 * W), T.y + 0.48 * (N.y - T.y)};
        limb(N, c1, c2, T, lw, limbWidth(gamma + 1, W), gamma % 2 != 0 ? "#b08f63" : "#9a7850", 0.3, 0.8);
        for (int l = 0; l <= 1; ++l) {
          const Point at = cubicAt(N, c1, c2, T, l == 0 ? 0.38 : 0.66);
          const double h = std::abs(wobble(31 * p + l, 0.25));
          const double sigma = l == 0 ? -1 : 1;
          sprout(at, sigma * (h + 0.55) - std::numbers::pi / 2, 0.052 * H, 0.62 * limbWidth(gamma + 1, W), 1);
        }
      }
    }
    // Crown.
    for (const Seat& seat : seats) {
      if (seat.generation != frame_.generations) continue;
      const Point N = nodeOf(seat);
      const double e = seat.x - C;
      // 0 at the centre and 1 at the margin, so the crown is rounded: sprouts are 0.0476 H long in
      // the middle and 0.0187 H at the margin. The test avoids dividing by zero when the margins
      // take the whole width.
      const double c = Q != 0 ? std::abs(e / (Q / 2)) : 0.0;
      const double length = ((1 - c * c) * 0.85 + 0.55) * 0.034 * H;
      for (int j = -1; j <= 1; ++j) {
        sprout(N, j * (0.22 * wobble(37 * seat.number + j) + 0.62) - std::numbers::pi / 2 + 0.35 * e / W, length,
               0.75 * limbWidth(frame_.generations, W), 1);
      }
    }
    drawLeaves(seats);
  }

 private:
  // Turns the noted leaves into scene pieces, dropping those too near a shield. Seats without a
  // person keep their space clear too, as only position and size are tested.
  void drawLeaves(const std::vector<Seat>& seats) {
    const double W = frame_.width;
    std::int64_t i = 0;
    for (const LeafRecord& record : leaves_) {
      bool onShield = false;
      for (const Seat& seat : seats) {
        if (std::abs(record.x - seat.x) < 0.58 * seat.width + 0.022 * W &&
            std::abs(record.y - seat.y) < 0.56 * seat.height + 0.022 * W) {
          onShield = true;
          break;
        }
      }
      if (onShield) continue;
      static const char* const kColours[5] = {"#4c6b39", "#6a8b4a", "#6a8b4a", "#8aa862", "#a8bf7f"};
      const std::optional<double> opacity = i % 5 == 4 ? std::optional<double>(0.9) : std::nullopt;
      const std::optional<std::string> outline = i % 3 == 0 ? std::optional<std::string>("#5b4228") : std::nullopt;
      scene_.push_back(leaf(record.x, record.y, record.angle, kColours[i % 5], opacity, 0.021 * W * record.scale,
                            outline));
      if (i % 17 == 5) {
        for (ValuePtr& part : acorn(record.x + wobble(3 * i, 0.01 * W), record.y + wobble(5 * i, 0.01 * W),
                                    0.013 * W, record.angle + 1.2)) {
          scene_.push_back(std::move(part));
        }
      }
      // Counts drawn leaves only, since a dropped one skips this line. Colours, outlines and
      // acorns (at leaves 5, 22, 39 and so on) therefore shift when a shield hides other leaves.
      ++i;
    }
    leaves_.clear();
  }

  TreeFrame frame_;
  std::vector<ValuePtr>& scene_;
  std::vector<LeafRecord> leaves_;
};

}  // namespace

void drawTree(const TreeFrame& frame, const std::vector<Seat>& seats, std::vector<ValuePtr>& scene) {
  TreeDrawing(frame, scene).draw(seats);
}

}  // namespace wall_chart::detail
