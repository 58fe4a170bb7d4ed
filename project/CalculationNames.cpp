#include "project/CalculationNames.h"

// Shown as they stand, regional spellings included: users know the zones by these texts.
const std::array<const char*, 20> CoordinateSystemNames = {
    "ECEF 地心直交座標",
    "1系 長崎,鹿児島の島嶼部",
    "2系 九州地方（1系を除く）",
    "3系 山口,島根,広島",
    "4系 四国地方",
    "5系 兵庫,鳥取,岡山",
    "6系 京都,大阪,福井,滋賀,三重,奈良,和歌山",
    "7系 石川,富山,岐阜,愛知",
    "8系 新潟,長野,山梨,静岡",
    "9系 東京,福島,栃木,茨城,埼玉,千葉,群馬,神奈川",
    "10系 青森,秋田,山形,岩手,宮城",
    "11系 北海道西部",
    "12系 北海道中部",
    "13系 北海道東部",
    "14系 東京都小笠原",
    "15系 沖縄本島",
    "16系 沖縄 石垣島 宮古島",
    "17系 沖縄 大東島",
    "18系 沖鳥島",
    "19系 南鳥島",
};

const std::array<const char*, 3> DensityNames = {
    "高 （詳細）",
    "中 （バランス）",
    "低 （軽量）",
};
