// The mascot: a cream sprout holding a green tablet. Each movable part is a group whose
// data-pivot is the joint it turns and squashes about; js/mascot.js cuts the groups into layers.
export const MASCOT_SVG = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="80 410 800 930" width="800" height="930" role="img">
<title>Vemo</title>
<defs>
<radialGradient id="vm-head" cx="0.38" cy="0.3" r="0.78"><stop offset="0" stop-color="#fffdf7"/><stop offset="0.55" stop-color="#fbf0dc"/><stop offset="1" stop-color="#ecd3ae"/></radialGradient>
<linearGradient id="vm-head-rim" x1="0" y1="0" x2="0.3" y2="1"><stop offset="0" stop-color="#c99b6c"/><stop offset="1" stop-color="#a8764c"/></linearGradient>
<radialGradient id="vm-body" cx="0.4" cy="0.25" r="0.85"><stop offset="0" stop-color="#fffaf0"/><stop offset="0.6" stop-color="#f6e6cc"/><stop offset="1" stop-color="#e6caa2"/></radialGradient>
<radialGradient id="vm-face" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#fffefa" stop-opacity="0.95"/><stop offset="1" stop-color="#fffefa" stop-opacity="0"/></radialGradient>
<linearGradient id="vm-arm" x1="0" y1="0" x2="0.8" y2="1"><stop offset="0" stop-color="#fffaf0"/><stop offset="1" stop-color="#ebd2ad"/></linearGradient>
<radialGradient id="vm-hand" cx="0.4" cy="0.35" r="0.7"><stop offset="0" stop-color="#fffaf1"/><stop offset="1" stop-color="#efd8b4"/></radialGradient>
<radialGradient id="vm-eye" cx="0.5" cy="0.72" r="0.7"><stop offset="0" stop-color="#6b4634"/><stop offset="0.55" stop-color="#3a251c"/><stop offset="1" stop-color="#1d120e"/></radialGradient>
<radialGradient id="vm-pupil" cx="0.5" cy="0.6" r="0.6"><stop offset="0" stop-color="#2a1a14"/><stop offset="1" stop-color="#0d0806"/></radialGradient>
<linearGradient id="vm-eyelid" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#fffaf1"/><stop offset="1" stop-color="#f8ecd8"/></linearGradient>
<linearGradient id="vm-leaf-right" x1="0" y1="1" x2="1" y2="0"><stop offset="0" stop-color="#4fae62"/><stop offset="1" stop-color="#a6e39a"/></linearGradient>
<linearGradient id="vm-leaf-left" x1="1" y1="1" x2="0" y2="0"><stop offset="0" stop-color="#3f9a55"/><stop offset="1" stop-color="#8fd68a"/></linearGradient>
<linearGradient id="vm-tablet" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#57c27e"/><stop offset="1" stop-color="#2b8a55"/></linearGradient>
<linearGradient id="vm-tablet-edge" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#d6ffe4" stop-opacity="0.9"/><stop offset="1" stop-color="#d6ffe4" stop-opacity="0.2"/></linearGradient>
<linearGradient id="vm-check" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#e3fbe9"/></linearGradient>
<radialGradient id="vm-shadow" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#2a1c10" stop-opacity="0.38"/><stop offset="1" stop-color="#2a1c10" stop-opacity="0"/></radialGradient>
<clipPath id="vm-clip-eye-left"><ellipse cx="446" cy="866" rx="56" ry="71"/></clipPath>
<clipPath id="vm-clip-eye-right"><ellipse cx="655" cy="820" rx="51" ry="64" transform="rotate(4 655 820)"/></clipPath>
<filter id="vm-soft" x="-40%" y="-40%" width="180%" height="180%"><feGaussianBlur stdDeviation="9"/></filter>
<filter id="vm-check-shadow" x="-30%" y="-30%" width="160%" height="170%"><feDropShadow dx="0" dy="5" stdDeviation="4" flood-color="#0c4a28" flood-opacity="0.45"/></filter>
</defs>
<g id="shadow" data-pivot="470,1290"><ellipse cx="470" cy="1292" rx="300" ry="34" fill="url(#vm-shadow)"/></g>
<g id="leaves" data-pivot="262,590">
<path d="M262 604Q280 640 300 660" fill="none" stroke="#3f8f52" stroke-width="14" stroke-linecap="round"/>
<g id="leaf-left" data-pivot="262,598"><path d="M262 598C254.9 589.5 237.3 561.3 220 548C202.7 534.7 180.4 524.8 160 520C139.6 515.2 105.8 509.8 100 520C94.2 530.2 110.7 564.4 126 580C141.3 595.6 168.9 606.9 190 612C211.1 617.1 239.8 610.3 250 610" fill="url(#vm-leaf-left)" stroke="#2f7a45" stroke-width="5" stroke-linejoin="round"/><path d="M258 596Q190 548 112 526" fill="none" stroke="#2f7a45" stroke-width="4" stroke-linecap="round" opacity="0.7"/></g>
<g id="leaf-right" data-pivot="268,585"><path d="M268 585C270.4 574 271.5 540.2 282 520C292.5 499.8 310.6 480.3 330 466C349.4 451.7 385.5 430.2 396 436C406.5 441.8 399.5 479.6 392 500C384.5 520.4 369 540.7 352 556C335 571.3 302.2 584.2 292 590" fill="url(#vm-leaf-right)" stroke="#2f7a45" stroke-width="5" stroke-linejoin="round"/><path d="M272 582Q318 506 384 448" fill="none" stroke="#2f7a45" stroke-width="4" stroke-linecap="round" opacity="0.7"/></g>
</g>
<g id="body" data-pivot="330,1280"><path id="body-shape" d="M520 930C591.7 930.8 680.3 940 730 965C779.7 990 804.3 1040.8 818 1080C831.7 1119.2 825 1168 812 1200C799 1232 782 1257 740 1272C698 1287 620 1287.2 560 1290C500 1292.8 428.7 1292.3 380 1289C331.3 1285.7 295.7 1286.5 268 1270C240.3 1253.5 223.3 1223.3 214 1190C204.7 1156.7 197.7 1108.3 212 1070C226.3 1031.7 248.7 983.3 300 960C351.3 936.7 448.3 929.2 520 930Z" fill="url(#vm-body)" stroke="#b8875c" stroke-width="6" stroke-linejoin="round"/></g>
<g id="head" data-pivot="450,1000">
<path id="head-shape" d="M505 512C556.3 513 647.2 510.7 700 532C752.8 553.3 795.7 595.3 822 640C848.3 684.7 857.3 748.7 858 800C858.7 851.3 849 908 826 948C803 988 764.3 1019.3 720 1040C675.7 1060.7 614.7 1070.3 560 1072C505.3 1073.7 441.7 1068.3 392 1050C342.3 1031.7 290.7 1001.7 262 962C233.3 922.3 224.3 860.3 220 812C215.7 763.7 224.3 710.7 236 672C247.7 633.3 264 604.3 290 580C316 555.7 356.2 537.3 392 526C427.8 514.7 453.7 511 505 512Z" fill="url(#vm-head)" stroke="url(#vm-head-rim)" stroke-width="6" stroke-linejoin="round"/>
<ellipse id="face-patch" cx="530" cy="890" rx="250" ry="150" transform="rotate(-10 530 890)" fill="url(#vm-face)"/>
<ellipse id="head-ao" cx="545" cy="1022" rx="250" ry="40" fill="#b78a5c" opacity="0.28" filter="url(#vm-soft)"/>
<g id="cheeks" opacity="0"><ellipse cx="356" cy="950" rx="40" ry="24" fill="#ff9aa0" opacity="0.7" filter="url(#vm-soft)"/><ellipse cx="722" cy="902" rx="34" ry="21" fill="#ff9aa0" opacity="0.7" filter="url(#vm-soft)"/></g>
<g id="eyes">
<g id="eye-left" data-pivot="446,866">
<ellipse id="eye-left-base" cx="446" cy="866" rx="54" ry="69" fill="url(#vm-eye)"/>
<g id="pupil-left" data-pivot="446,866" data-max-offset="9,11"><ellipse cx="446" cy="870" rx="36" ry="44" fill="url(#vm-pupil)"/><ellipse id="highlight-left-main" cx="464" cy="844" rx="15" ry="17" fill="#ffffff"/><circle cx="428" cy="892" r="7" fill="#ffffff" opacity="0.8"/></g>
<g clip-path="url(#vm-clip-eye-left)"><g id="eyelid-left" data-pivot="446,797" transform="translate(446 797) scale(1 0) translate(-446 -797)"><path d="M378 789H514V866H500A54 69 0 0 1 392 866H378Z" fill="url(#vm-eyelid)"/><path d="M495.9 879.7A51 66 0 0 1 396.1 879.7" fill="none" stroke="#4a2e22" stroke-width="9" stroke-linecap="round"/></g></g>
</g>
<g id="eye-right" data-pivot="655,820">
<ellipse id="eye-right-base" cx="655" cy="820" rx="49" ry="62" transform="rotate(4 655 820)" fill="url(#vm-eye)"/>
<g id="pupil-right" data-pivot="655,820" data-max-offset="7,10"><ellipse cx="655" cy="824" rx="32" ry="39" fill="url(#vm-pupil)"/><ellipse id="highlight-right-main" cx="671" cy="801" rx="13" ry="15" fill="#ffffff"/><circle cx="640" cy="843" r="6" fill="#ffffff" opacity="0.8"/></g>
<g clip-path="url(#vm-clip-eye-right)"><g id="eyelid-right" data-pivot="655,758" transform="translate(655 758) scale(1 0) translate(-655 -758)"><g transform="rotate(4 655 820)"><path d="M592 750H718V820H704A49 62 0 0 1 606 820H592Z" fill="url(#vm-eyelid)"/><path d="M700 832.3A46 59 0 0 1 610 832.3" fill="none" stroke="#4a2e22" stroke-width="8" stroke-linecap="round"/></g></g></g>
</g>
</g>
<g id="mouth" data-pivot="440,982">
<g id="mouth-rest"><path d="M412 975Q440 1000.2 468 975" fill="none" stroke="#5a3328" stroke-width="8" stroke-linecap="round"/></g>
<g id="mouth-smile" display="none"><path d="M403.6 968Q440 975 476.4 968Q472.2 1008.6 440 1008.6Q407.8 1008.6 403.6 968Z" fill="#5a2a22"/><path d="M420.4 998.8Q440 984.8 459.6 998.8Q440 1010 420.4 998.8Z" fill="#ef8d8f"/></g>
<g id="mouth-open" display="none"><path d="M406.4 968Q440 958.2 473.6 968Q476.4 1015.6 440 1015.6Q403.6 1015.6 406.4 968Z" fill="#5a2a22"/><ellipse cx="440" cy="1001.6" rx="19.6" ry="11.2" fill="#ef8d8f"/></g>
<g id="mouth-o" display="none"><ellipse cx="440" cy="983" rx="15.4" ry="18.2" fill="#5a2a22"/><ellipse cx="440" cy="993.2" rx="8.4" ry="5.6" fill="#ef8d8f"/></g>
<g id="mouth-flat" display="none"><path d="M416.2 984.8Q435.8 977.8 463.8 986.2" fill="none" stroke="#5a3328" stroke-width="8" stroke-linecap="round"/></g>
</g>
</g>
<g id="arm-left" data-pivot="250,1090"><path d="M240 1040C251.7 1040.7 273 1048.7 288 1060C303 1071.3 316 1090 330 1108C344 1126 359 1152 372 1168C385 1184 395.7 1195 408 1204C420.3 1213 437.7 1213.3 446 1222C454.3 1230.7 460.3 1245.7 458 1256C455.7 1266.3 444 1279.3 432 1284C420 1288.7 399.3 1288.3 386 1284C372.7 1279.7 365.3 1269.7 352 1258C338.7 1246.3 323.3 1230.3 306 1214C288.7 1197.7 263.3 1179 248 1160C232.7 1141 219 1117.3 214 1100C209 1082.7 213.7 1066 218 1056C222.3 1046 228.3 1039.3 240 1040Z" fill="url(#vm-arm)" stroke="#b8875c" stroke-width="6" stroke-linejoin="round"/><path d="M400 1270Q410 1258 424 1262M376 1262Q384 1248 398 1250" fill="none" stroke="#b8875c" stroke-width="5" stroke-linecap="round" opacity="0.8"/></g>
<g id="tablet" data-pivot="530,1120">
<path id="tablet-contact-shadow" d="M373.1 1065.4L646.9 1017.1Q672.5 1012.6 677 1038.2L705.2 1197.8Q709.7 1223.4 684.1 1227.9L410.3 1276.2Q384.7 1280.7 380.2 1255.1L352 1095.5Q347.5 1069.9 373.1 1065.4Z" fill="#5b3d22" opacity="0.3" filter="url(#vm-soft)"/>
<path id="tablet-thickness" d="M386.2 1053L659.9 1004.7Q685.6 1000.2 690.1 1025.8L718.2 1185.3Q722.7 1210.9 697.1 1215.4L423.3 1263.7Q397.7 1268.2 393.2 1242.6L365.1 1083.1Q360.6 1057.5 386.2 1053Z" fill="#1f6b40"/>
<path id="tablet-body" d="M374.5 1038.8L648.3 990.5Q673.9 986 678.4 1011.6L706.6 1171.1Q711.1 1196.7 685.5 1201.2L411.7 1249.5Q386.1 1254 381.6 1228.4L353.4 1068.9Q348.9 1043.3 374.5 1038.8Z" fill="url(#vm-tablet)"/>
<path d="M390.2 1058.3L640.3 1014.2Q656.1 1011.5 658.8 1027.2L682.8 1163.1Q685.6 1178.9 669.8 1181.7L419.7 1225.8Q403.9 1228.5 401.2 1212.8L377.2 1076.9Q374.4 1061.1 390.2 1058.3Z" fill="#e9fbef" opacity="0.22"/>
<path d="M400.8 1090L491.4 1074M406.4 1121.5L475.3 1109.3M411.9 1153L494.7 1138.4M417.5 1184.5L472.6 1174.8" fill="none" stroke="#e9fbef" stroke-width="10" stroke-linecap="round" opacity="0.55"/>
<path id="tablet-edge-top" d="M375.7 1045.7L649.5 997.4" fill="none" stroke="url(#vm-tablet-edge)" stroke-width="6" stroke-linecap="round"/>
<path id="tablet-edge-right" d="M671.5 1012.8L699.7 1172.3" fill="none" stroke="#c6f5d6" stroke-width="5" stroke-linecap="round" opacity="0.5"/>
<g id="checkmark" data-pivot="645,1080"><path d="M606 1088.9L638.4 1111.6L679.2 1043.5" fill="none" stroke="url(#vm-check)" stroke-width="22" stroke-linecap="round" stroke-linejoin="round" filter="url(#vm-check-shadow)"/></g>
</g>
<g id="arm-right" data-pivot="770,1240"><path d="M812 1228C811.3 1240 806 1260.7 796 1268C786 1275.3 766 1280.3 752 1272C738 1263.7 723.3 1230.7 712 1218C700.7 1205.3 690 1206 684 1196C678 1186 673.3 1169.3 676 1158C678.7 1146.7 689.7 1132.7 700 1128C710.3 1123.3 726.3 1123 738 1130C749.7 1137 759.7 1159 770 1170C780.3 1181 793 1186.3 800 1196C807 1205.7 812.7 1216 812 1228Z" fill="url(#vm-hand)" stroke="#b8875c" stroke-width="6" stroke-linejoin="round"/><path d="M688 1150C684 1147.7 670.3 1136.3 664 1136C657.7 1135.7 650.3 1142.7 650 1148C649.7 1153.3 655.3 1163.7 662 1168C668.7 1172.3 685.3 1173 690 1174" fill="url(#vm-hand)" stroke="#b8875c" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/></g>
</svg>`;
