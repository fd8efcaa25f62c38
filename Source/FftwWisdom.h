/*
 * Holds FFTW single-precision wisdom texts as string constants for import at run time, together
 * with the name of the library build they were measured with. Wisdom applies only to the build and
 * precision that produced it.
 */
#pragma once

// Made by tools/fftw-wisdom: FFTW's measured plans for the transform sizes where they
// beat its estimated ones (see RealFFT.h). Remake it with
//     build/tools/vantorel-fftw-wisdom > Source/FftwWisdom.h
namespace builtInWisdom
{
// Identifies the FFTW build these entries were made with, since wisdom from another build does not
// apply.
constexpr const char* fftwVersion = "fftw-3.3.10-sse2-avx";
// Each element is one complete, self-contained wisdom text with its own header and closing
// parentheses, so each can be imported on its own; the raw string literals keep the text exactly
// as FFTW printed it.
constexpr const char* entries[] = {
R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_n1bv_8_sse2 0 #x11bdd #x11bdd #x0 #xb96dd905 #x8e03146d #xc67fe91d #xf994b076)
  (fftwf_codelet_n1_8 0 #x11bdd #x11bdd #x0 #x5a92ba69 #xb43a7aa3 #x870f3c55 #x57eab8ca)
)
)",
R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_t2fv_4_avx 0 #x11bdd #x11bdd #x0 #x2e409fb5 #xc8ae30f5 #x9595d1bf #xf92668ad)
  (fftwf_codelet_n2fv_8_avx 0 #x11bdd #x11bdd #x0 #x7762d90b #x5d2dda4d #xd0913aaa #x2277f831)
  (fftwf_codelet_n2bv_8_avx 0 #x11bdd #x11bdd #x0 #x8e850db9 #x586d0920 #x3fa730b1 #x871ca6ac)
  (fftwf_codelet_t2bv_4_avx 0 #x11bdd #x11bdd #x0 #x9d2a9389 #xa11bb061 #xea224368 #xb6d89bb4)
)
)",
R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_t2fv_8_avx 0 #x11bdd #x11bdd #x0 #x161166c7 #x05df8f94 #xd8ed13e3 #x84c874a9)
  (fftwf_codelet_n2bv_8_avx 0 #x11bdd #x11bdd #x0 #x05152362 #x7501c200 #xae06a8b0 #x85142771)
  (fftwf_codelet_t2bv_8_avx 0 #x11bdd #x11bdd #x0 #xbc91c04d #x38665880 #xcf423043 #x62f00107)
  (fftwf_codelet_n2fv_8_avx 0 #x11bdd #x11bdd #x0 #x43891fa9 #xe40b2f6f #xf3e0a288 #xe5b9cf92)
)
)",
R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_t2bv_8_avx 0 #x11bdd #x11bdd #x0 #xdecbd8fc #x48c91b31 #x1e3d2434 #xc732f759)
  (fftwf_codelet_n2bv_16_avx 0 #x11bdd #x11bdd #x0 #x8c4c80d6 #x0de2841e #xbb51a31b #xf8cd5414)
  (fftwf_codelet_t2fv_4_avx 0 #x11bdd #x11bdd #x0 #x8f86ac3f #x7cc3d8db #xc7865ecc #xea8b825e)
  (fftwf_codelet_n2fv_32_avx 0 #x11bdd #x11bdd #x0 #x12d24524 #x289b57fa #x2bd8cbf3 #xaac91103)
)
)",
R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_n2fv_8_avx 0 #x11bdd #x11bdd #x0 #xa65d78bf #x28c8422e #x8fef6075 #xac0aeb71)
  (fftwf_codelet_n2bv_16_avx 0 #x11bdd #x11bdd #x0 #xc0ad9768 #xd03118b4 #x1bfbab73 #xbca89889)
  (fftwf_codelet_t2bv_16_avx 0 #x11bdd #x11bdd #x0 #xb070d958 #x23f0478f #x95da449c #x52df1d59)
  (fftwf_codelet_t2fv_32_avx 0 #x11bdd #x11bdd #x0 #x2c50659a #x343a7df7 #xd727540d #xacfea1f9)
)
)",
R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_t2fv_8_avx 0 #x11bdd #x11bdd #x0 #xfeec02f8 #xbbf06357 #xb26e7a2b #xf7b9dcb8)
  (fftwf_codelet_n2fv_64_avx 0 #x11bdd #x11bdd #x0 #x60f7dd6b #xe5962c71 #x960dc0f4 #x2fbec2ab)
  (fftwf_codelet_n2bv_16_avx 0 #x11bdd #x11bdd #x0 #x69e4a0f4 #xcf656847 #xcf0aef22 #x2ee44d7c)
  (fftwf_codelet_t2bv_32_avx 0 #x11bdd #x11bdd #x0 #x71b35416 #x033191ee #x08427f48 #x060813e0)
)
)",
R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_t2fv_64_avx 0 #x11bdd #x11bdd #x0 #xc6ca45ce #xf08c5f4a #x61a53ade #xe5e374c8)
  (fftwf_codelet_t2bv_64_avx 0 #x11bdd #x11bdd #x0 #xd86f0fcc #x804581bb #x5ccfdfba #x14108c49)
  (fftwf_codelet_n2fv_16_avx 0 #x11bdd #x11bdd #x0 #xf246dd1d #x433be1dd #x669fbc87 #xe433ec82)
  (fftwf_codelet_n2bv_16_avx 0 #x11bdd #x11bdd #x0 #x09828f7b #x31d0c35d #xa617d809 #x4ccb96bd)
)
)",
R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_t2bv_64_avx 0 #x11bdd #x11bdd #x0 #x889f271b #xfc322bc3 #x77dab9f2 #x358ba725)
  (fftwf_codelet_n2bv_32_avx 0 #x11bdd #x11bdd #x0 #x99e60d73 #x0bde6d2d #xf46fd4b1 #xc03f9218)
  (fftwf_codelet_n2fv_32_avx 0 #x11bdd #x11bdd #x0 #x8a4c5fa4 #xb54017ef #x048c03df #x4f290280)
  (fftwf_codelet_t2fv_64_avx 0 #x11bdd #x11bdd #x0 #xa5af12be #x8ea95383 #xcd10c847 #xe6812dfa)
)
)",
R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_t2fv_64_avx 0 #x11bdd #x11bdd #x0 #x21c528b9 #x63c201bc #xa3c09b11 #xc2b338e6)
  (fftwf_codelet_n2bv_64_avx 0 #x11bdd #x11bdd #x0 #x173bfad6 #xfe0ac75c #x930d4dd6 #x56064877)
  (fftwf_codelet_t2bv_64_avx 0 #x11bdd #x11bdd #x0 #xb9da9e1a #xb5ad84a3 #xd98a6c23 #x906c1255)
  (fftwf_codelet_n2fv_64_avx 0 #x11bdd #x11bdd #x0 #x27df1dad #x2c21af60 #x212f0751 #x93d6078b)
)
)",
R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_n1fv_64_avx 0 #x11bdd #x11bdd #x0 #x4bdd04a7 #x91180946 #xf2fcefbb #x553b8581)
  (fftwf_codelet_n1bv_128_avx 0 #x11bdd #x11bdd #x0 #xd4ab96b2 #xae34fd93 #x2a94857e #xb35d2a86)
  (fftwf_codelet_t2fv_64_avx 0 #x11bdd #x11bdd #x0 #xaed66313 #x40e8c8f4 #xbd80aa7a #x34699aaf)
  (fftwf_codelet_t2bv_64_avx 0 #x11bdd #x11bdd #x0 #xf06b0ac4 #x8ab72ac2 #x63b670d4 #xf83e4dff)
  (fftwf_dft_vrank_geq1_register 0 #x11bdd #x11bdd #x0 #x91f1f179 #x0bad6dbc #x5a37efd3 #xda5dadf4)
  (fftwf_codelet_t2fv_2_avx 0 #x11bdd #x11bdd #x0 #x5d434298 #x88e29877 #xadad8a78 #x52119eab)
)
)",
R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_n1bv_128_avx 0 #x11bdd #x11bdd #x0 #x91b1b86f #xa78ce05d #xf22bb162 #x82955ceb)
  (fftwf_codelet_t3fv_32_avx 0 #x11bdd #x11bdd #x0 #x5581a92a #x50f7726e #xc7165997 #x9c693627)
  (fftwf_dft_vrank_geq1_register 0 #x11bdd #x11bdd #x0 #x8a755267 #x6378e3be #x20af89ad #xb4a633e9)
  (fftwf_dft_vrank_geq1_register 0 #x11bdd #x11bdd #x0 #x4bcaa768 #x30ebe029 #xace80c47 #x392adf52)
  (fftwf_codelet_t2fv_8_avx 0 #x11bdd #x11bdd #x0 #xf1915d84 #x56c4bdfa #x16f8d847 #xdbd3c190)
  (fftwf_codelet_t2bv_32_avx 0 #x11bdd #x11bdd #x0 #xb9873a67 #x3d2576ec #xaf6939cd #xdf3de0d9)
  (fftwf_codelet_t1bv_4_avx 0 #x11bdd #x11bdd #x0 #xa33f803b #x1d3d7036 #x2bd76bc9 #x1385cd33)
  (fftwf_codelet_n1fv_64_avx 0 #x11bdd #x11bdd #x0 #x90cf5122 #xda8f044f #xbdd1726d #x17781376)
)
)",
};
}
