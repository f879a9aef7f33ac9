#pragma once

/** One visitor of a variant from several lambdas, one for each alternative. */
template <class... Visitors>
struct Overloaded : Visitors...
{
    using Visitors::operator()...;
};

template <class... Visitors>
Overloaded (Visitors...) -> Overloaded<Visitors...>;
